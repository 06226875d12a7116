/*
 * Sends one GET to a local proxy from the constructor and lets the caller pull the answer in
 * steps. ReadHead goes first, then ReadBody; both draw on receive, which appends to m_received. Of
 * the body only the length is kept. A failure is stored in m_error, after which neither method
 * reads again.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

/** One request through an HTTP proxy on 127.0.0.1, read as the caller asks; blocking, for any thread. */
class ProxiedRequest
{
public:
    ProxiedRequest(uint16_t proxyPort, const QByteArray& url)
        : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        /* A recv that gets nothing for 60 seconds fails, so a silent proxy ends in m_error instead
           of a hang. */
        const timeval limit { 60, 0 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(proxyPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray host = QUrl(QString::fromUtf8(url)).authority().toUtf8();
        /* The full URL goes in the request line, as a proxy needs it. "Connection: close" lets the
           end of the stream mark the end of the body, since no length header is parsed. */
        const QByteArray request = "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::send(m_socket, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL)
                   != request.size()) {
            m_error = QStringLiteral("cannot send: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    ~ProxiedRequest() { ::close(m_socket); }
    ProxiedRequest(const ProxiedRequest&) = delete;
    ProxiedRequest& operator=(const ProxiedRequest&) = delete;

    /** The answer's head; empty when none came. */
    QByteArray ReadHead()
    {
        while (m_error.isEmpty() && !m_received.contains("\r\n\r\n") && receive()) { }
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        if (end < 0) {
            return {};
        }
        QByteArray head = m_received.left(end);
        m_received.remove(0, end + 4);
        /* Body bytes can arrive with the head: of 100 bytes with end at 60, 36 remain after the
           four-byte separator, and ReadBody counts on from there. */
        m_bodyBytes = m_received.size();
        m_received.clear();
        return head;
    }

    /**
     * The body's length once the other side has ended the answer. paced, when given, runs after
     * each read with the length so far: a slow reader waits there.
     */
    qint64 ReadBody(const std::function<void(qint64)>& paced = {})
    {
        while (m_error.isEmpty() && receive()) {
            m_bodyBytes += m_received.size();
            m_received.clear();
            if (paced) {
                paced(m_bodyBytes);
            }
        }
        return m_bodyBytes;
    }

    QString Error() const { return m_error; }

private:
    bool receive()
    {
        char buffer[65536];
        const ssize_t size = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (size < 0) {
            m_error = QStringLiteral("cannot receive: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        /* Zero is the peer's orderly close: reading stops, but m_error stays empty. */
        if (size <= 0) {
            return false;
        }
        m_received.append(buffer, size);
        return true;
    }

    const int m_socket;
    QByteArray m_received;
    qint64 m_bodyBytes = 0;
    QString m_error;
};
