#pragma once

#include "tunnel/Deadline.h"
#include "tunnel/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
        Retired, // no connection was left for a moment, or the retirement's limit passed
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
    /** Relays until the wake descriptor is readable or the connection ends, or it has retired. */
    End Run();
    /**
     * From now on Run also ends once no client has been open for quiet, or at deadline at the
     * latest: a client of the local proxy may still send one request here after it moved on.
     */
    void Retire(const Deadline& deadline, std::chrono::milliseconds quiet);
    bool IsRetiring() const { return m_retireDeadline.has_value(); }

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
    /** Retiring, and no client for the quiet time or past the deadline. */
    bool retired();
    /** timeout (-1: none) shortened to the retirement's next check. */
    int nextCheckMs(int timeout) const;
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
    std::optional<Deadline> m_retireDeadline;
    std::chrono::milliseconds m_quiet { 0 };
    std::chrono::steady_clock::time_point m_lastBusy;
    bool m_acceptPaused = false;
    bool m_moreWork = false;
};
