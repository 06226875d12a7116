#pragma once

#include <QString>

#include <cstdint>
#include <functional>

/** The local HTTP proxy that the browsers use, forwarding to a parent proxy. */
class ILocalProxy
{
public:
    static constexpr const char16_t* ListenHost = u"127.0.0.1";
    /** The browsers find it here; only a test moves it. */
    static constexpr uint16_t DefaultListenPort = 8318;
    /** "127.0.0.1:8318", as the browsers' settings name it. */
    static QString ListenAddress(uint16_t port = DefaultListenPort)
    {
        return QString::fromUtf16(ListenHost) + u':' + QString::number(port);
    }

    virtual ~ILocalProxy() = default;

    virtual uint16_t ListenPort() const = 0;

    /** Told once whether the proxy listens (false: it could not start; Failure() says why). */
    using ListeningHandler = std::function<void(bool listening)>;

    /**
     * Writes the configuration and starts the proxy unless it runs. Returns at once: listening
     * follows from the event loop, never from within Start; a Stop before then drops it.
     * @return false when nothing could be started (listening is then not told)
     */
    virtual bool Start(const QString& host,
                       uint16_t port,
                       const QString& user,
                       const QString& password,
                       bool allInterfaces,
                       ListeningHandler listening) = 0;
    /** @return true when it stopped a proxy */
    virtual bool Stop() = 0;
    /** It runs and listens. */
    virtual bool IsRunning() const = 0;
    /** Why the last start failed, a phrase for the user ("port 8318 is held by …"); empty after a success. */
    virtual QString Failure() const = 0;
};
