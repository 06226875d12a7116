#pragma once

#include "tunnel/Deadline.h"
#include "tunnel/UniqueFd.h"

#include <QString>

#include <cstdint>
#include <memory>

struct addrinfo;

/**
 * Opens the TCP connection that the SSH session runs over, directly or through an HTTP proxy's
 * CONNECT, within a deadline. A readable wake descriptor ends any wait at once.
 */
class SocketDialer final
{
public:
    SocketDialer(const Deadline& deadline, int wakeFd);

    /** @return a connected non-blocking socket, or none (then see Error) */
    UniqueFd Connect(const QString& host, uint16_t port);
    /**
     * A socket to host:port through the HTTP proxy at proxyHost:proxyPort, which must answer
     * CONNECT with a 2xx status; nothing after that answer has been read from it.
     */
    UniqueFd ConnectThroughProxy(const QString& proxyHost,
                                 int32_t proxyPort,
                                 const QString& user,
                                 const QString& password,
                                 const QString& host,
                                 uint16_t port);

    QString Error() const { return m_error; }

    struct AddressListDeleter {
        void operator()(addrinfo* list) const;
    };
    using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

private:
    AddressList resolve(const QString& host, uint16_t port);
    bool waitFor(int fd, short events);
    bool sendAll(int fd, const QByteArray& data);
    bool readResponseHead(int fd, QByteArray& head);
    bool woken() const;
    bool fail(const QString& error);

    const Deadline& m_deadline;
    const int m_wakeFd;
    QString m_error;
};
