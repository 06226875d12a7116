#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

/** How long a request may take. */
struct RequestLimits {
    /** To connect, TLS handshake included. */
    std::chrono::milliseconds connect { 20000 };
    /** How long a transfer may go on at less than lowSpeedBytes per second. */
    std::chrono::seconds lowSpeedTime { 30 };
    long lowSpeedBytes = 10;
    /** The largest answer taken, header lines included; the server list and the OpenVPN archive are far smaller. */
    qsizetype maxBytes = 32 * 1024 * 1024;
};

/**
 * One HTTPS GET per object, through an optional internal proxy. The peer's certificate and
 * host name are verified against the system's authorities and the deployment's extra bundle.
 * Every request has a time limit: a silent peer never holds the caller for long.
 */
class HttpClient final
{
public:
    /**
     * @param proxy host:port of the internal proxy, or empty for a direct connection
     * @param proxyUser the user name for that proxy, and proxyPassword its password; used only with a proxy
     * @param caBundle extra trusted authorities (PEM file), or empty
     * @param abort when set during a transfer, the transfer ends as a failure within a tenth of a second
     */
    HttpClient(QString proxy,
               QString proxyUser,
               QString proxyPassword,
               QString caBundle = {},
               const std::atomic<bool>* abort = nullptr,
               RequestLimits limits = {});

    /** @return status line, header lines, blank line and body as received; empty on any failure */
    QByteArray GetText(const QByteArray& url);
    /** @return the body, possibly empty; nothing on any failure */
    std::optional<QByteArray> GetBinary(const QString& url);

private:
    bool perform(const QByteArray& url, bool withHeader, QByteArray& answer);

    const QString m_proxy;
    const QString m_proxyUser;
    const QString m_proxyPassword;
    const QString m_caBundle;
    const std::atomic<bool>* m_abort;
    const RequestLimits m_limits;
};
