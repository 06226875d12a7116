/*
 * Carries connections accepted on a loopback port through channels of one SSH session, all in the
 * poll loop of Run. pumpSession lets libssh read packets, whose callbacks merely mark the clients
 * concerned; advanceAll then opens channels, moves data and ends clients. Bytes that one side does
 * not take wait in a Backlog, and that direction reads nothing more until it is empty, which
 * passes the slowness on to the sender. The session is borrowed and must outlive the relay, whose
 * destructor still uses it.
 */
#include "tunnel/ForwardingRelay.h"

#include "app/ControlCharacters.h"
#include "app/Log.h"
#include "app/SystemErrorText.h"
#include "tunnel/Backlog.h"

#include <libssh/callbacks.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

// Below libssh's window (1.28 MB): asked for more, libssh adjusts the window on every read, one
// more packet each time; asked for less, it tops the window up only once half of it is used.
constexpr size_t ScratchSize = 1024 * 1024;
// Reads of the session socket per wake-up; libssh takes a few KiB per read.
constexpr int SessionReadsPerWakeup = 64;
// Passes over the clients while packets keep arriving during a pass.
constexpr int PassesPerWakeup = 8;
// How soon accepting is tried again after running out of descriptors.
constexpr int AcceptRetryMs = 1000;

} // namespace

// One accepted connection and its channel. Each direction ends on its own: clientEnded leads to
// eofSent, channelEnded to clientShutDown. libssh keeps pointers to the callbacks and to the
// record itself, so a Client must stay at its address while the channel has them.
struct ForwardingRelay::Client {
    UniqueFd socket;
    uint16_t port = 0;
    ssh_channel channel = nullptr;
    ssh_channel_callbacks_struct callbacks {};
    // Place in the poll list of the current turn, or -1 when the socket was not polled.
    int pollIndex = -1;
    bool open = false;
    // Set by libssh when data, EOF or close arrived; cleared once the channel's buffer is empty.
    bool channelNews = true;
    // Once the server has closed the channel, no EOF is sent on it any more.
    bool channelClosed = false;
    Backlog toClient;
    Backlog toChannel;
    bool clientEnded = false; // the client will send nothing more
    bool eofSent = false;
    bool channelEnded = false; // the server will send nothing more
    bool clientShutDown = false;
    // Set on a socket or channel error; advance then gives the client up, along with any bytes
    // still waiting.
    bool broken = false;

    static int OnData(ssh_session, ssh_channel, void*, uint32_t, int, void* client)
    {
        // The data stays in the channel's buffer, which keeps the window closed until it is read.
        static_cast<Client*>(client)->channelNews = true;
        return 0;
    }
    static void OnEof(ssh_session, ssh_channel, void* client) { static_cast<Client*>(client)->channelNews = true; }
    static void OnClose(ssh_session, ssh_channel, void* client)
    {
        // A close counts as news too, so that data still buffered is read before the client is
        // ended.
        static_cast<Client*>(client)->channelNews = true;
        static_cast<Client*>(client)->channelClosed = true;
    }
};

// Opens the listening socket on the loopback address only. With port 0 the system picks a free
// port, which boundPort receives. On failure the returned descriptor is empty.
UniqueFd ForwardingRelay::Listen(uint16_t port, uint16_t* boundPort, QString* error)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The chain stops at the first call that fails, so errno still belongs to that call when the
    // message is built. getsockname overwrites address with the port really bound.
    if (!listener.IsValid() || ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener.Get(), SOMAXCONN) != 0
        || ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error != nullptr) {
            *error =
                QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(QString::number(port), SystemErrorText(errno));
        }
        return {};
    }
    if (boundPort != nullptr) {
        *boundPort = ntohs(address.sin_port);
    }
    return listener;
}

ForwardingRelay::ForwardingRelay(ssh_session session,
                                 UniqueFd listener,
                                 int wakeFd,
                                 QByteArray targetHost,
                                 uint16_t targetPort)
    : m_session(session)
    , m_listener(std::move(listener))
    , m_wakeFd(wakeFd)
    , m_targetHost(std::move(targetHost))
    , m_targetPort(targetPort)
    , m_scratch(ScratchSize)
{
    // The event holds only the session: libssh then polls nothing but the session from inside its calls.
    m_event = ssh_event_new();
    // A failure leaves m_event null, which Run reports as a lost connection.
    if (m_event != nullptr && ssh_event_add_session(m_event, m_session) != SSH_OK) {
        ssh_event_free(m_event);
        m_event = nullptr;
    }
    // Counts packets wherever libssh reads them, so that no arrival goes unnoticed.
    ssh_set_counters(m_session, nullptr, &m_received);
}

ForwardingRelay::~ForwardingRelay()
{
    // The channels are freed while the session still has its event, and the counters are detached
    // because m_received goes away with the relay.
    closeAll();
    ssh_set_counters(m_session, nullptr, nullptr);
    if (m_event != nullptr) {
        ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
    }
}

bool ForwardingRelay::sessionLost() const
{
    return ssh_is_connected(m_session) == 0 || (ssh_get_status(m_session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

void ForwardingRelay::closeAll()
{
    m_listener.Reset();
    for (auto& client : m_clients) {
        release(*client);
    }
    m_clients.clear();
}

void ForwardingRelay::release(Client& client)
{
    if (client.channel != nullptr) {
        // Must come before the free: libssh may keep the channel until the server's close, and the
        // callbacks point into a Client that is about to be destroyed.
        ssh_remove_channel_callbacks(client.channel, &client.callbacks);
        // Sends EOF and close when still open; libssh keeps the channel until the server's close.
        ssh_channel_free(client.channel);
        // A null channel marks the client as finished; advanceAll skips it and later removes it.
        client.channel = nullptr;
    }
    client.socket.Reset();
}

// Each turn builds the poll list anew, waits, reads the session, accepts, serves the ready sockets
// and then advances all clients. It returns when the relay is retired, stopped or without a
// connection.
ForwardingRelay::End ForwardingRelay::Run()
{
    if (m_event == nullptr) {
        LogError(QStringLiteral("SSH tunnel: no event for the session"));
        return End::ConnectionLost;
    }
    std::vector<pollfd> polled;
    while (true) {
        if (retired()) {
            return End::Retired;
        }
        polled.clear();
        // The first three entries have fixed places: 0 the wake descriptor, 1 the session, 2 the
        // listener. Clients follow from 3.
        polled.push_back({ m_wakeFd, POLLIN, 0 });
        short sessionEvents = POLLIN;
        // Writability is asked for only while libssh has output pending; a socket that can nearly
        // always be written would otherwise end every wait at once.
        if ((ssh_get_poll_flags(m_session) & SSH_WRITE_PENDING) != 0) {
            sessionEvents |= POLLOUT;
        }
        polled.push_back({ ssh_get_fd(m_session), sessionEvents, 0 });
        // poll ignores an entry with a negative descriptor, so a paused listener keeps place 2
        // without waking the loop.
        polled.push_back({ m_acceptPaused ? -1 : m_listener.Get(), POLLIN, 0 });
        for (auto& client : m_clients) {
            short events = 0;
            if (client->open && !client->broken) {
                // The client is read only when its last piece has gone to the channel and the
                // server's window has room.
                if (!client->clientEnded && client->toChannel.Empty() && ssh_channel_window_size(client->channel) > 0) {
                    events |= POLLIN;
                }
                if (!client->toClient.Empty()) {
                    events |= POLLOUT;
                }
            }
            // A socket with nothing asked of it stays out: its hang-up alone would wake the loop forever.
            client->pollIndex = events != 0 ? static_cast<int>(polled.size()) : -1;
            if (events != 0) {
                polled.push_back({ client->socket.Get(), events, 0 });
            }
        }

        // Unread packets allow no wait at all. Otherwise the wait is unlimited (-1), cut to the
        // accept retry time during a pause and to the next retirement check.
        const int timeout = m_moreWork ? 0 : nextCheckMs(m_acceptPaused ? AcceptRetryMs : -1);
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            LogError(QStringLiteral("SSH tunnel: poll failed: %1").arg(SystemErrorText(errno)));
            return End::ConnectionLost;
        }
        // A wait that ended with nothing ready lets the listener back into the next poll.
        if (ready == 0 && m_acceptPaused) {
            m_acceptPaused = false;
        }
        if (ready > 0 && polled[0].revents != 0) {
            return End::Stopped;
        }
        // The session comes before the clients, so that window updates and errors from the server
        // are known when their sockets are served.
        if (ready > 0 && polled[1].revents != 0) {
            pumpSession();
        }
        if (sessionLost()) {
            return connectionLost();
        }
        if (ready > 0 && polled[2].revents != 0) {
            acceptClients();
        }
        for (auto& client : m_clients) {
            // Clients accepted just above have index -1 and no entry in this turn's list.
            if (ready <= 0 || client->pollIndex < 0) {
                continue;
            }
            const pollfd& entry = polled[static_cast<size_t>(client->pollIndex)];
            if ((entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && !client->toClient.Empty()) {
                flushToClient(*client);
            }
            // A hang-up can be reported on a socket polled only for writing. It is not read then,
            // because toChannel may still hold bytes that a new piece would replace.
            if ((entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0 && (entry.events & POLLIN) != 0) {
                readClient(*client);
            }
        }
        advanceAll();
        if (sessionLost()) {
            return connectionLost();
        }
    }
}

// Lets Run end by itself, at the deadline at the latest. The quiet time starts counting now, so a
// relay without clients still accepts for that long.
void ForwardingRelay::Retire(const Deadline& deadline, std::chrono::milliseconds quiet)
{
    m_retireDeadline = deadline;
    m_quiet = quiet;
    m_lastBusy = std::chrono::steady_clock::now();
}

bool ForwardingRelay::retired()
{
    if (!m_retireDeadline) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Each check that finds a client restarts the quiet time. With a quiet time of 5 s and the
    // last such check at 20 s, the relay retires from 25 s on, unless the deadline comes first.
    if (!m_clients.empty()) {
        m_lastBusy = now;
    }
    return m_retireDeadline->Passed() || now - m_lastBusy >= m_quiet;
}

// Shortens a poll timeout to the next moment at which retired() can turn true; a negative timeout
// means no limit. With 300 ms left, both 1000 and -1 become 300.
int ForwardingRelay::nextCheckMs(int timeout) const
{
    if (!m_retireDeadline) {
        return timeout;
    }
    int left = m_retireDeadline->RemainingMs();
    // While clients remain the quiet time is not running, and only the deadline counts.
    if (m_clients.empty()) {
        const auto quietLeft = m_lastBusy + m_quiet - std::chrono::steady_clock::now();
        left = std::min(left, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(quietLeft).count()));
    }
    // The quiet time may have run out since retired() was asked; a negative result would make poll
    // wait without limit.
    left = std::max(left, 0);
    return timeout < 0 ? left : std::min(timeout, left);
}

ForwardingRelay::End ForwardingRelay::connectionLost() const
{
    LogError(QStringLiteral("SSH tunnel: connection lost: %1")
                 .arg(EscapeControlCharacters(QString::fromUtf8(ssh_get_error(m_session)))));
    return End::ConnectionLost;
}

void ForwardingRelay::pumpSession()
{
    // Each round reads what one read gets; stop once the socket has nothing more.
    for (int round = 0; round < SessionReadsPerWakeup; ++round) {
        // With nothing to read this gives SSH_AGAIN, which ends the rounds just as an error does;
        // Run then tells the two apart with sessionLost.
        if (ssh_event_dopoll(m_event, 0) != SSH_OK || sessionLost()) {
            return;
        }
    }
}

// Takes every waiting connection until the non-blocking listener has no more, and prepares a
// channel for each. The channel is opened later, by advance.
void ForwardingRelay::acceptClients()
{
    while (true) {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        const int fd =
            ::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An aborted connection concerns only the peer that left; the next one in the queue is
            // tried.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                LogError(QStringLiteral("SSH tunnel: accepting failed: %1").arg(SystemErrorText(errno)));
                // The connection is still waiting and would keep the listener readable, so without
                // the pause poll would return at once each time.
                m_acceptPaused = true;
            }
            return;
        }
        auto client = std::make_unique<Client>();
        client->socket.Reset(fd);
        // Small pieces go out at once instead of being held back to be joined with later ones.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (address.ss_family == AF_INET) {
            client->port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
        }
        client->channel = ssh_channel_new(m_session);
        if (client->channel == nullptr) {
            LogError(QStringLiteral("SSH tunnel: no channel: %1")
                         .arg(EscapeControlCharacters(QString::fromUtf8(ssh_get_error(m_session)))));
            continue;
        }
        // Records the size of the structure, by which libssh tells which callbacks it contains.
        ssh_callbacks_init(&client->callbacks);
        // The raw pointer stays valid when the unique_ptr is moved into m_clients, since the
        // record itself does not move.
        client->callbacks.userdata = client.get();
        client->callbacks.channel_data_function = Client::OnData;
        client->callbacks.channel_eof_function = Client::OnEof;
        client->callbacks.channel_close_function = Client::OnClose;
        ssh_set_channel_callbacks(client->channel, &client->callbacks);
        m_clients.push_back(std::move(client));
    }
}

void ForwardingRelay::readClient(Client& client)
{
    // Never more than the window: what the server cannot take yet stays in the client's socket.
    const size_t room = std::min<size_t>(m_scratch.size(), ssh_channel_window_size(client.channel));
    // A recv of length 0 would return 0 and be taken for the end of the client's data.
    if (room == 0) {
        return;
    }
    const ssize_t received = ::recv(client.socket.Get(), m_scratch.data(), room, 0);
    if (received > 0) {
        writeToChannel(client, m_scratch.data(), static_cast<size_t>(received));
    } else if (received == 0) {
        // The client may have closed only its sending side, so the channel stays open for the
        // server's answer.
        client.clientEnded = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        client.broken = true;
    }
}

// Needs an empty toChannel. If 5,000 of 8,000 bytes are taken, the last 3,000 are kept for
// flushToChannel.
void ForwardingRelay::writeToChannel(Client& client, const char* data, size_t size)
{
    const int written = ssh_channel_write(client.channel, data, static_cast<uint32_t>(size));
    if (written < 0) {
        client.broken = true;
    } else if (static_cast<size_t>(written) < size) {
        // libssh takes nothing while it renews keys.
        client.toChannel.Keep(data + written, size - static_cast<size_t>(written));
    }
}

void ForwardingRelay::flushToChannel(Client& client)
{
    // Offers no more than the window: with 3,000 bytes waiting and a window of 2,000, at least
    // 1,000 stay for a later pass.
    const size_t size = std::min<size_t>(client.toChannel.Size(), ssh_channel_window_size(client.channel));
    if (size == 0) {
        return;
    }
    const int written = ssh_channel_write(client.channel, client.toChannel.Data(), static_cast<uint32_t>(size));
    if (written < 0) {
        client.broken = true;
    } else {
        client.toChannel.Consume(static_cast<size_t>(written));
    }
}

// Needs an empty toClient. The data has already left the channel's buffer, so whatever the socket
// does not take has to be kept here.
void ForwardingRelay::deliverToClient(Client& client, const char* data, size_t size)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error for this client instead of a
    // SIGPIPE for the process.
    ssize_t sent = ::send(client.socket.Get(), data, size, MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            client.broken = true;
            return;
        }
        // A full socket counts as zero bytes sent, so the whole piece goes to the backlog.
        sent = 0;
    }
    if (static_cast<size_t>(sent) < size) {
        client.toClient.Keep(data + sent, size - static_cast<size_t>(sent));
    }
}

void ForwardingRelay::flushToClient(Client& client)
{
    const ssize_t sent = ::send(client.socket.Get(), client.toClient.Data(), client.toClient.Size(), MSG_NOSIGNAL);
    if (sent > 0) {
        client.toClient.Consume(static_cast<size_t>(sent));
    } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // A full socket is no error: the bytes stay, and the next turn asks for POLLOUT again.
        client.broken = true;
    }
}

// Takes one client as far as it gets without waiting: open the channel, server to client, then
// client to server. False means that the caller must release the client.
bool ForwardingRelay::advance(Client& client)
{
    if (client.broken) {
        return false;
    }
    if (!client.open) {
        const int opened =
            ssh_channel_open_forward(client.channel, m_targetHost.constData(), m_targetPort, "127.0.0.1", client.port);
        // The server has not answered yet, so the same call is repeated on a later pass. Until
        // then the client's socket is not polled and its data waits there.
        if (opened == SSH_AGAIN) {
            return true;
        }
        if (opened != SSH_OK) {
            LogInfo(QStringLiteral("SSH tunnel: no channel to %1:%2: %3")
                        .arg(QString::fromUtf8(m_targetHost),
                             QString::number(m_targetPort),
                             EscapeControlCharacters(QString::fromUtf8(ssh_get_error(m_session)))));
            // A refused channel ends this client only; the session and the others go on.
            return false;
        }
        client.open = true;
    }

    // From the server to the client, no further than the client takes.
    while (client.toClient.Empty() && client.channelNews && !client.channelEnded && !client.broken) {
        const int read =
            ssh_channel_read_timeout(client.channel, m_scratch.data(), static_cast<uint32_t>(m_scratch.size()), 0, 0);
        if (read > 0) {
            deliverToClient(client, m_scratch.data(), static_cast<size_t>(read));
            // Less than a full buffer means that the channel is drained. After a full one the mark
            // stays, and reading goes on once the client has taken the piece.
            if (static_cast<size_t>(read) < m_scratch.size()) {
                client.channelNews = false;
                client.channelEnded = ssh_channel_is_eof(client.channel) != 0;
            }
        } else if (read == 0) {
            client.channelNews = false;
            client.channelEnded = ssh_channel_is_eof(client.channel) != 0;
        } else if (read == SSH_EOF) {
            client.channelEnded = true;
        } else {
            client.broken = true;
        }
    }
    if (client.broken) {
        return false;
    }
    // The end is passed on only after the last waiting byte. SHUT_WR leaves the other direction
    // open, so the client can still send.
    if (client.channelEnded && client.toClient.Empty() && !client.clientShutDown) {
        ::shutdown(client.socket.Get(), SHUT_WR);
        client.clientShutDown = true;
    }

    // From the client to the server.
    if (!client.toChannel.Empty()) {
        flushToChannel(client);
    }
    // EOF promises the server that nothing follows, so it has to wait until toChannel is empty.
    if (client.clientEnded && client.toChannel.Empty() && !client.eofSent && !client.channelClosed) {
        ssh_channel_send_eof(client.channel);
        client.eofSent = true;
    }
    if (client.broken) {
        return false;
    }
    // Done when both directions have ended, or the server closed and has nothing left for the client.
    return !(client.clientShutDown && (client.eofSent || client.channelClosed));
}

// Advancing one client can make libssh read packets meant for another, so the passes repeat until
// one sees no new packet, eight at most. If packets came even in the last one, m_moreWork makes
// the next poll return at once.
void ForwardingRelay::advanceAll()
{
    int pass = 0;
    uint64_t seen = 0;
    do {
        seen = m_received.in_packets;
        for (auto& client : m_clients) {
            // Clients released in an earlier pass are still in the list, without a channel.
            if (client->channel != nullptr && !advance(*client)) {
                release(*client);
            }
        }
    } while (m_received.in_packets != seen && ++pass < PassesPerWakeup && !sessionLost());
    // Packets read during the last pass may have filled channels that the pass had already visited.
    m_moreWork = m_received.in_packets != seen;

    // Removal waits until the passes are over, because erasing inside them would upset the loop
    // over m_clients.
    const auto finished = std::remove_if(m_clients.begin(), m_clients.end(), [](const std::unique_ptr<Client>& client) {
        return client->channel == nullptr;
    });
    if (finished != m_clients.end()) {
        m_clients.erase(finished, m_clients.end());
        // A finished client gives back its descriptor, so accepting can resume before the retry
        // time is over.
        m_acceptPaused = false;
    }
}
