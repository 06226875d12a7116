/*
 * Turns the client's commands into messages for the extension. A command sets m_state and the
 * proxy address, tellCurrent builds the message from them, and tell writes it unless it equals the
 * last one written. The presence watch overlays this: it reports a vanished proxy as off without
 * touching m_state. The end of Firefox's stream, an oversized message or a failed write leads to
 * finish, which stops the watch and the client connection and signals once.
 */
#include "firefox/host/FirefoxHost.h"

#include "platform/IStdioChannel.h"

#include <QHostAddress>

FirefoxHost::FirefoxHost(IStdioChannel& stdio, const Settings& settings, OwnListener ownListener, QObject* parent)
    : QObject(parent)
    , m_stdio(stdio)
    , m_ownListener(std::move(ownListener))
    , m_client(settings.channelFolder, settings.client)
    , m_presence(settings.proxyCheckInterval)
{
    connect(&m_client, &ClientConnection::Answered, this, [this] {
        Q_EMIT Note(QStringLiteral("the client answered; it sends its proxy state next"));
    });
    connect(&m_client, &ClientConnection::CommandReceived, this, &FirefoxHost::command);
    connect(&m_client, &ClientConnection::Unavailable, this, [this](const QString& reason) {
        Q_EMIT Note(QStringLiteral("no client: %1. Firefox's own proxy settings apply").arg(reason));
        // This also moves the state from Unknown to Off, so an extension whose hello came too
        // early now gets its answer.
        turnOff();
    });
    connect(&m_presence, &ProxyPresenceWatch::Gone, this, [this] {
        Q_EMIT Note(QStringLiteral("the client's proxy %1:%2 is gone: Firefox's own proxy settings apply")
                        .arg(m_proxyHost, QString::number(m_proxyPort)));
        // Not turnOff: the state stays On and the watch keeps running, so that Back can send the
        // same address again.
        tell({ { QStringLiteral("proxy"), QStringLiteral("off") } });
    });
    connect(&m_presence, &ProxyPresenceWatch::Back, this, [this] {
        Q_EMIT Note(QStringLiteral("the client's proxy is back"));
        tellCurrent();
    });
}

void FirefoxHost::Start()
{
    m_stdio.Start([this](const QByteArray& bytes) { received(bytes); },
                  [this] {
                      if (m_codec.IsMidMessage()) {
                          Q_EMIT Note(QStringLiteral("Firefox closed the stream in the middle of a message"));
                      }
                      finish(0);
                  });
    m_client.Start();
}

void FirefoxHost::received(const QByteArray& bytes)
{
    m_codec.Append(bytes);
    // Handling a message can end the host through a failed write, so the flag is tested before
    // each frame.
    while (!m_finished) {
        const NativeMessageCodec::Result next = m_codec.Next();
        switch (next.status) {
        case NativeMessageCodec::Status::Incomplete:
            return;
        case NativeMessageCodec::Status::Message:
            handle(next.message);
            break;
        case NativeMessageCodec::Status::BadJson:
            Q_EMIT Note(QStringLiteral("skipped a message that is not a JSON object"));
            break;
        case NativeMessageCodec::Status::Oversized:
            Q_EMIT Note(QStringLiteral("a message longer than 1 MiB: the stream is not read on"));
            // The codec would report Oversized on every further call, so the loop has to be left
            // here.
            finish(1);
            return;
        }
    }
}

void FirefoxHost::handle(const QJsonObject& message)
{
    // The extension's hello asks for the state; until the client has answered or failed to,
    // there is none, and the state follows as soon as there is.
    if (message.contains(QStringLiteral("hello"))) {
        tellCurrent();
        return;
    }
    Q_EMIT Note(QStringLiteral("ignored a message this host does not know"));
}

void FirefoxHost::command(const QString& host, quint16 port, const QByteArray& target)
{
    // Port 0 is the client's way to say off, whatever the host. If telling the extension fails,
    // finish has already closed the client connection and the acknowledgement is dropped.
    if (port == 0) {
        turnOff();
        m_client.Acknowledge(target);
        return;
    }
    if (!isClientsProxy(host, port)) {
        Q_EMIT Note(QStringLiteral("refused the proxy %1:%2: only a proxy of this user on this machine's loopback "
                                   "is followed")
                        .arg(host, QString::number(port)));
        // The state is untouched, so a proxy accepted earlier stays in force.
        m_client.Refuse(target);
        return;
    }
    m_state = State::On;
    m_proxyHost = host;
    m_proxyPort = port;
    m_presence.Watch(host, port);
    // Acknowledged only when the message was written or the extension already had it.
    if (tellCurrent()) {
        m_client.Acknowledge(target);
    }
}

bool FirefoxHost::isClientsProxy(const QString& host, quint16 port) const
{
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback() && m_ownListener(port);
}

void FirefoxHost::turnOff()
{
    m_state = State::Off;
    // A watch left running could later report on a proxy that is no longer in force.
    m_presence.Stop();
    tellCurrent();
}

bool FirefoxHost::tellCurrent()
{
    switch (m_state) {
    case State::Unknown:
        // Nothing is written, and a caller must not acknowledge anything on this result.
        return false;
    case State::Off:
        return tell({ { QStringLiteral("proxy"), QStringLiteral("off") } });
    case State::On:
        return tell({ { QStringLiteral("proxy"), QStringLiteral("on") },
                      { QStringLiteral("host"), m_proxyHost },
                      { QStringLiteral("port"), int(m_proxyPort) } });
    }
    return false;
}

bool FirefoxHost::tell(const QJsonObject& message)
{
    if (m_finished) {
        return false;
    }
    // The extension has it already (a hello after the client's state, say).
    const QByteArray frame = NativeMessageCodec::Encode(message);
    // Compared with the last frame only: on, on, off, on with one address writes three frames.
    if (frame == m_lastTold) {
        return true;
    }
    // A failed write is taken as Firefox having gone, hence exit code 0. m_lastTold keeps its
    // value, as this frame did not get through.
    if (!m_stdio.Write(frame)) {
        finish(0);
        return false;
    }
    m_lastTold = frame;
    return true;
}

void FirefoxHost::finish(int exitCode)
{
    if (m_finished) {
        return;
    }
    // Set before the rest, so that nothing more is written and a nested call returns at once.
    m_finished = true;
    m_presence.Stop();
    m_client.Stop();
    Q_EMIT Finished(exitCode);
}
