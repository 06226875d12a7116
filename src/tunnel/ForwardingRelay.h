#pragma once

#include "tunnel/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

#include <cstdint>
#include <memory>
#include <vector>

/**
 * Local port forwarding over one authenticated SSH session: every connection accepted on the
 * listening socket gets a direct-tcpip channel to the target, and the relay moves bytes both ways
 * with flow control, all on the calling thread. The session must not be used elsewhere meanwhile.
 */
class ForwardingRelay final
{
public:
    enum class End : uint8_t {
        Stopped, // the wake descriptor became readable
        ConnectionLost, // the SSH connection ended
    };

    /**
     * A non-blocking listening socket on 127.0.0.1:port (0 picks a free port).
     * @return none when the port cannot be had; error then says why
     */
    static UniqueFd Listen(uint16_t port, uint16_t* boundPort, QString* error);

    ForwardingRelay(ssh_session session, UniqueFd listener, int wakeFd, QByteArray targetHost, uint16_t targetPort);
    /** Closes the listening socket, every client and every channel. */
    ~ForwardingRelay();
    ForwardingRelay(const ForwardingRelay&) = delete;
    ForwardingRelay& operator=(const ForwardingRelay&) = delete;

    bool IsReady() const { return m_event != nullptr; }
    /** Relays until the wake descriptor is readable or the connection ends. */
    End Run();

private:
    struct Client;

    void pumpSession();
    void acceptClients();
    void readClient(Client& client);
    void flushToClient(Client& client);
    void deliverToClient(Client& client, const char* data, size_t size);
    void writeToChannel(Client& client, const char* data, size_t size);
    void flushToChannel(Client& client);
    /** @return false once the client is finished with */
    bool advance(Client& client);
    void advanceAll();
    void release(Client& client);
    void closeAll();
    bool sessionLost() const;
    End connectionLost() const;

    ssh_session m_session;
    ssh_event m_event = nullptr;
    UniqueFd m_listener;
    const int m_wakeFd;
    const QByteArray m_targetHost;
    const uint16_t m_targetPort;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<char> m_scratch;
    ssh_counter_struct m_received {};
    bool m_acceptPaused = false;
    bool m_moreWork = false;
};
