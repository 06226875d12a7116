/*
 * Passes the client's proxy state on to Firefox. A hello read from the stdio channel starts the
 * announcer; the client then connects to the command server, and its command is kept in the proxy
 * members and written back to Firefox. The presence watch overrides that state while the proxy is
 * gone, without forgetting it. Where no client can be followed, Firefox is told "off". Once finish
 * has run, nothing more is written.
 */
#include "firefox-host/FirefoxHost.h"

#include "platform/IStdioChannel.h"
#include "proxy/FirefoxChannelSecret.h"

FirefoxHost::FirefoxHost(IStdioChannel& stdio, const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_stdio(stdio)
    , m_commands(
          settings.commandPort,
          [] { return FirefoxChannelSecret::Load(); },
          settings.commandTimeLimit)
    , m_announcer(settings.announcePorts, settings.announceTimeLimit)
    , m_presence(settings.proxyCheckInterval)
{
    m_listenRetry.setInterval(settings.listenRetry);
    connect(&m_listenRetry, &QTimer::timeout, this, &FirefoxHost::listen);
    connect(&m_commands, &FirefoxCommandServer::CommandReceived, this, &FirefoxHost::command);
    connect(&m_commands, &FirefoxCommandServer::PeerRefused, this, [this](const QString& reason) {
        Q_EMIT Note(QStringLiteral("refused a connection on the command port: %1").arg(reason));
    });
    connect(&m_announcer, &FirefoxAnnouncer::Finished, this, [this](bool answered) {
        if (answered) {
            Q_EMIT Note(QStringLiteral("the client answered; it sends its proxy state next"));
            return;
        }
        Q_EMIT Note(QStringLiteral("no client answered on 127.0.0.1 ports 8226-8230: Firefox's own proxy "
                                   "settings apply"));
        tellOff();
    });
    connect(&m_presence, &ProxyPresenceWatch::Gone, this, [this] {
        Q_EMIT Note(QStringLiteral("the client's proxy %1:%2 is gone: Firefox's own proxy settings apply")
                        .arg(m_proxyHost, QString::number(m_proxyPort)));
        tellOff();
    });
    connect(&m_presence, &ProxyPresenceWatch::Back, this, [this] {
        Q_EMIT Note(QStringLiteral("the client's proxy is back"));
        tellOn();
    });
}

void FirefoxHost::Start()
{
    m_stdio.Start([this](const QByteArray& bytes) { received(bytes); },
                  [this] {
                      // A cut-off message gets a note, but the end of the stream still counts as a
                      // normal end with code 0.
                      if (m_codec.IsMidMessage()) {
                          Q_EMIT Note(QStringLiteral("Firefox closed the stream in the middle of a message"));
                      }
                      finish(0);
                  });
    listen();
}

void FirefoxHost::received(const QByteArray& bytes)
{
    m_codec.Append(bytes);
    // One chunk can hold several messages or just a part of one, so the loop runs until the codec
    // needs more bytes. Handling a message can itself finish the host when the answer cannot be
    // written, hence the condition.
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
            finish(1);
            return;
        }
    }
}

void FirefoxHost::handle(const QJsonObject& message)
{
    if (message.contains(QStringLiteral("hello"))) {
        hello();
        return;
    }
    Q_EMIT Note(QStringLiteral("ignored a message this host does not know"));
}

void FirefoxHost::hello()
{
    // Set ahead of the checks below: if the port is still taken, listen sees the flag later and
    // announces then.
    m_helloSeen = true;
    QString secretError;
    // This load is for the check and its error text; announce loads the secret again for use.
    if (!FirefoxChannelSecret::Load(FirefoxChannelSecret::Path(), secretError)) {
        Q_EMIT Note(QStringLiteral("no usable channel secret %1 (the client makes it when it starts): %2. Firefox's "
                                   "own proxy settings apply")
                        .arg(FirefoxChannelSecret::Path(), secretError));
        tellOff();
        return;
    }
    if (!m_commands.IsListening()) {
        // The client's state cannot reach this host until it has the port.
        tellOff();
        return;
    }
    announce();
}

void FirefoxHost::listen()
{
    if (m_commands.Listen()) {
        // A running retry timer means an earlier try failed. When the first try succeeds there is
        // no note, and the announcement waits for hello.
        if (m_listenRetry.isActive()) {
            m_listenRetry.stop();
            Q_EMIT Note(QStringLiteral("now listening on 127.0.0.1:8231"));
            // The client replays its state to whoever holds the port when the host announces itself.
            if (m_helloSeen) {
                announce();
            }
        }
        return;
    }
    // The first failure writes the note and starts the timer; later ticks that fail stay quiet.
    if (!m_listenRetry.isActive()) {
        // Another Firefox profile's host has it; it is left alone, and this one takes over when it ends.
        Q_EMIT Note(QStringLiteral("cannot listen on 127.0.0.1:8231 (%1): this Firefox follows the client once "
                                   "the port is free")
                        .arg(m_commands.ErrorText()));
        m_listenRetry.start();
    }
}

void FirefoxHost::announce()
{
    const std::optional<QByteArray> secret = FirefoxChannelSecret::Load();
    if (!secret) {
        tellOff();
        return;
    }
    // Does nothing while a round is still running, so a second hello does not restart it.
    m_announcer.Start(*secret);
}

void FirefoxHost::command(const QString& host, quint16 port)
{
    // Port 0 is the client's "off". The watch stops with it, since there is no proxy left to look
    // for.
    if (port == 0) {
        m_proxyOn = false;
        m_presence.Stop();
        tellOff();
        return;
    }
    m_proxyOn = true;
    m_proxyHost = host;
    m_proxyPort = port;
    // Firefox hears "on" before the watch begins, so an "off" from a proxy found missing comes
    // after it.
    tellOn();
    m_presence.Watch(host, port);
}

void FirefoxHost::tellOn()
{
    // Keeps a proxy that comes back from being switched on after the client has turned it off.
    if (m_proxyOn) {
        tell({ { QStringLiteral("proxy"), QStringLiteral("on") },
               { QStringLiteral("host"), m_proxyHost },
               { QStringLiteral("port"), int(m_proxyPort) } });
    }
}

void FirefoxHost::tellOff()
{
    // Leaves m_proxyOn alone: after a proxy was gone, tellOn can still restore it with the stored
    // host and port.
    tell({ { QStringLiteral("proxy"), QStringLiteral("off") } });
}

void FirefoxHost::tell(const QJsonObject& message)
{
    if (m_finished) {
        return;
    }
    // A failed write means that Firefox no longer reads, which ends the host like a closed stream.
    if (!m_stdio.Write(NativeMessageCodec::Encode(message))) {
        finish(0);
    }
}

void FirefoxHost::finish(int exitCode)
{
    if (m_finished) {
        return;
    }
    // Set before the signal, so a second reason to end is ignored and Finished goes out once.
    m_finished = true;
    m_presence.Stop();
    m_listenRetry.stop();
    Q_EMIT Finished(exitCode);
}
