#include "firefox/client/FirefoxAnnounceServer.h"

#include "app/ControlCharacters.h"
#include "app/Log.h"
#include "firefox/channel/ChannelFolder.h"
#include "firefox/channel/PeerCredentials.h"
#include "firefox/channel/ProxyCommand.h"

#include <QLocalSocket>

#include <algorithm>

struct FirefoxAnnounceServer::Host {
    // Deleted later, as it may be dropped from inside its own signals; owns the deadline.
    QLocalSocket* socket = nullptr;
    QTimer* helloDeadline = nullptr;
    MessageFrames frames;
    bool announced = false;
    // The last command it said it has passed on to its extension.
    QByteArray acknowledged;
};

FirefoxAnnounceServer::FirefoxAnnounceServer(std::function<bool()> firefoxRunning,
                                             std::function<void()> unacknowledged,
                                             QString folder,
                                             Limits limits)
    : m_firefoxRunning(std::move(firefoxRunning))
    , m_unacknowledged(std::move(unacknowledged))
    , m_folder(std::move(folder))
    , m_limits(limits)
    , m_command(ProxyCommand::Text(QStringLiteral("127.0.0.1"), QStringLiteral("0")))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] { onServerAccept(); });
    m_acknowledgementDeadline.setSingleShot(true);
    m_acknowledgementDeadline.setInterval(m_limits.acknowledgement);
    QObject::connect(
        &m_acknowledgementDeadline, &QTimer::timeout, &m_acknowledgementDeadline, [this] { checkAcknowledged(); });
}

FirefoxAnnounceServer::~FirefoxAnnounceServer()
{
    StopListening();
}

bool FirefoxAnnounceServer::StartListening()
{
    if (m_listening) {
        return true;
    }
    LogInfo(QStringLiteral(" Starting FF listening server"));
    const QString socket = ChannelFolder::ClientSocket(m_folder);
    QString error;
    if (!ChannelFolder::MakePrivate(m_folder, error)) {
        LogError(QStringLiteral(" Starting FF listening server failed: ") + error);
        return false;
    }
    // A socket that answers is another client of this user's: its hosts stay with it.
    QLocalSocket probe;
    probe.connectToServer(socket);
    if (probe.waitForConnected(0) || probe.state() == QLocalSocket::ConnectingState) {
        LogError(QStringLiteral(" Starting FF listening server failed: another client listens on ") + socket);
        return false;
    }
    probe.abort();
    QLocalServer::removeServer(socket);
    if (!m_server.listen(socket)) {
        LogError(QStringLiteral(" Starting FF listening server failed on ") + socket + QStringLiteral(": ")
                 + m_server.errorString());
        return false;
    }
    LogSuccess(QStringLiteral(" Starting FF listening server succed on ") + socket);
    m_listening = true;
    return true;
}

void FirefoxAnnounceServer::StopListening()
{
    if (!m_listening) {
        return;
    }
    LogInfo(QStringLiteral(" Stoping FF listening server"));
    m_server.close();
    m_acknowledgementDeadline.stop();
    while (!m_hosts.empty()) {
        drop(*m_hosts.back());
    }
    m_listening = false;
}

void FirefoxAnnounceServer::onServerAccept()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        LogInfo(QStringLiteral(" CProxySettings::OnServerAccept"));
        socket->setParent(nullptr);
        auto host = std::make_unique<Host>();
        host->socket = socket;
        Host& accepted = *host;
        m_hosts.push_back(std::move(host));
        // The folder keeps others out; the kernel's word on the peer is checked all the same.
        if (!PeerCredentials::IsOwnUser(socket->socketDescriptor())) {
            LogWarning(QStringLiteral(" CProxySettings::OnServerAccept refused a peer of another user"));
            drop(accepted);
            continue;
        }
        // Each connection has its own time for its hello: none can hold up or push out another.
        auto* helloDeadline = new QTimer(socket);
        accepted.helloDeadline = helloDeadline;
        helloDeadline->setSingleShot(true);
        QObject::connect(helloDeadline, &QTimer::timeout, socket, [this, &accepted] {
            if (!accepted.announced) {
                LogWarning(QStringLiteral("CProxySettings::OnServerReceive no hello in time, connection closed"));
                drop(accepted);
            }
        });
        helloDeadline->start(m_limits.hello);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, &accepted] { onServerReceive(accepted); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, &accepted] { drop(accepted); });
        LogInfo(QStringLiteral(" CProxySettings::OnServerAccept accepted"));
    }
}

void FirefoxAnnounceServer::onServerReceive(Host& host)
{
    host.frames.Append(host.socket->readAll());
    while (std::optional<QByteArray> message = host.frames.Next()) {
        if (*message == MessageFrames::Hello) {
            answerHello(host);
        } else if (host.announced) {
            takeWord(host, *message);
        } else {
            LogWarning(QStringLiteral("CProxySettings::OnServerReceive no hello first, connection closed"));
            drop(host);
            return;
        }
    }
    if (host.frames.IsBroken()) {
        LogError(QStringLiteral("CProxySettings::OnServerReceive socket error: a message too long"));
        drop(host);
    }
}

void FirefoxAnnounceServer::answerHello(Host& host)
{
    host.socket->write(MessageFrames::Encode(MessageFrames::Answer));
    host.announced = true;
    LogInfo(QStringLiteral("CProxySettings::OnServerReceive SvoFFextStart command ok"));
    LogInfo(QStringLiteral("CProxySettings::refreshFFProxy() refreshing FF proxy"));
    send(host);
}

void FirefoxAnnounceServer::takeWord(Host& host, const QByteArray& message)
{
    const QByteArray target = m_command.mid(MessageFrames::CommandPrefix.size());
    if (message.startsWith(MessageFrames::AckPrefix)) {
        host.acknowledged = message.mid(MessageFrames::AckPrefix.size());
        if (host.acknowledged == target) {
            m_warned = false;
        }
    } else if (message.startsWith(MessageFrames::RefusedPrefix)) {
        LogError(QStringLiteral("CProxySettings::OnServerReceive the Firefox host refused the proxy ")
                 + EscapeControlCharacters(QString::fromLocal8Bit(message.mid(MessageFrames::RefusedPrefix.size()))));
    } else {
        LogWarning(QStringLiteral("CProxySettings::OnServerReceive ignored a message it does not know"));
    }
}

void FirefoxAnnounceServer::drop(Host& host)
{
    const auto found = std::find_if(
        m_hosts.begin(), m_hosts.end(), [&host](const std::unique_ptr<Host>& h) { return h.get() == &host; });
    if (found == m_hosts.end()) {
        return;
    }
    QLocalSocket* socket = host.socket;
    if (host.helloDeadline) {
        QObject::disconnect(host.helloDeadline, nullptr, nullptr, nullptr);
    }
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
    m_hosts.erase(found);
}

bool FirefoxAnnounceServer::SetFfProxy(const QString& host, const QString& port)
{
    LogInfo(QStringLiteral("CProxySettings::SetFfProxy() called proxy") + host + QStringLiteral(" port:") + port);
    const QByteArray command = ProxyCommand::Text(host, port);
    if (command.isEmpty()) {
        LogError(QStringLiteral("CProxySettings::SetFfProxy() refused: the proxy's name is too long"));
        return false;
    }
    // Remembered before sending, whatever comes of it, so that the next announcement replays the latest request.
    m_command = command;
    return sendState();
}

bool FirefoxAnnounceServer::DisableFfProxy()
{
    LogInfo(QStringLiteral("CProxySettings::DisableFfProxy() called"));
    m_command = ProxyCommand::Text(QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    return sendState();
}

bool FirefoxAnnounceServer::sendState()
{
    // A host that has announced itself speaks for a running Firefox, of whichever profile.
    if (AnnouncedHosts() == 0 && !m_firefoxRunning()) {
        LogInfo(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() ff is not running"));
        return false;
    }
    LogInfo(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() ff running"));
    m_acknowledgementDeadline.start();
    bool sent = false;
    for (const std::unique_ptr<Host>& host : m_hosts) {
        if (host->announced) {
            sent = send(*host) || sent;
        }
    }
    if (!sent) {
        LogInfo(QStringLiteral(
            "CFFExtCommunicationManager::SendCommandToExt() no Firefox host has announced itself yet; it is told "
            "when it does"));
    }
    return sent;
}

bool FirefoxAnnounceServer::send(Host& host)
{
    LogInfo(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() sending command")
            + QString::fromLocal8Bit(m_command));
    if (host.socket->write(MessageFrames::Encode(m_command)) < 0) {
        LogError(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() socket send data failed")
                 + QString::fromLocal8Bit(m_command));
        return false;
    }
    // Out to the system at once: the last command before the program ends must not die in a buffer
    // that the end of the program throws away.
    host.socket->flush();
    return true;
}

bool FirefoxAnnounceServer::IsAcknowledged() const
{
    const QByteArray target = m_command.mid(MessageFrames::CommandPrefix.size());
    return std::any_of(m_hosts.begin(), m_hosts.end(), [&target](const std::unique_ptr<Host>& h) {
        return h->acknowledged == target;
    });
}

void FirefoxAnnounceServer::checkAcknowledged()
{
    if (IsAcknowledged() || m_warned || !m_firefoxRunning()) {
        return;
    }
    LogError(QStringLiteral("CFFExtCommunicationManager::SendCommandToExt() Firefox runs, but no host of its "
                            "extension acknowledged the command ")
             + QString::fromLocal8Bit(m_command));
    m_warned = true;
    m_unacknowledged();
}

int FirefoxAnnounceServer::AnnouncedHosts() const
{
    return int(
        std::count_if(m_hosts.begin(), m_hosts.end(), [](const std::unique_ptr<Host>& h) { return h->announced; }));
}
