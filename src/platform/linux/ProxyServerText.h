#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/** The proxy texts of SystemProxyValue taken apart into what the desktops store, and put together again. */
class ProxyServerText final
{
public:
    struct Endpoint {
        QString host;
        int port = 0;
        bool operator==(const Endpoint&) const = default;
    };
    struct Servers {
        std::optional<Endpoint> http;
        std::optional<Endpoint> https;
    };

    /** "h:p" names the proxy of both protocols; "http=h:p;https=h2:p2" each; other protocols are ignored.
     *  @return nothing when an entry is malformed */
    static std::optional<Servers> Parse(const QString& server);
    /** The inverse of Parse: "h:p" when both are the same, "http=h:p" when only http has one. */
    static QString Format(const Servers& servers);
    static QString FormatEndpoint(const Endpoint& endpoint);

    /** The entries of a bypass text, "<local>" spelled out as the hosts that the desktops use for it. */
    static QStringList BypassEntries(const QString& bypass);
    /** The inverse of BypassEntries. */
    static QString BypassText(const QStringList& entries);

    static const QStringList& LocalEntries();
};
