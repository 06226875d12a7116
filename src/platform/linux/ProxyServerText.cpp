/*
 * Turns one-line proxy and bypass texts into endpoints and host lists, and back. Parse cuts the
 * text at semicolons and leaves each address to parseEndpoint; Format writes the same forms again
 * through FormatEndpoint. BypassEntries and BypassText do this for the bypass list and share
 * LocalEntries, so that the hosts written for "<local>" are the ones recognised as it later.
 */
#include "platform/linux/ProxyServerText.h"

namespace {

const QString LocalToken = QStringLiteral("<local>");

std::optional<ProxyServerText::Endpoint> parseEndpoint(QString text)
{
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        text = text.mid(scheme + 3);
    }
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    QString host = text;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return std::nullopt;
        }
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) {
            return std::nullopt;
        }
        // Skips the colon; with nothing after the bracket the port stays empty and the default
        // below holds.
        port = rest.mid(1);
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Just one colon can be a port separator here. An unbracketed IPv6 address such as
        // "fe80::1" has more, so it stays whole as the host.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    host = host.trimmed();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    // Without a port the proxy listens where WinINet looks by default.
    int number = 80;
    if (!port.isEmpty()) {
        bool ok = false;
        number = port.toInt(&ok);
        if (!ok || number < 0 || number > 65535) {
            return std::nullopt;
        }
    }
    return ProxyServerText::Endpoint { host, number };
}

} // namespace

std::optional<ProxyServerText::Servers> ProxyServerText::Parse(const QString& server)
{
    Servers servers;
    for (const QString& raw : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) {
            continue;
        }
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // The address is parsed before the protocol is looked at, so a malformed entry of an
        // ignored protocol, such as "ftp=", rejects the whole text too.
        const auto endpoint = parseEndpoint(equals < 0 ? entry : entry.mid(equals + 1).trimmed());
        if (!endpoint) {
            return std::nullopt;
        }
        const QString protocol = equals < 0 ? QString() : entry.left(equals).trimmed().toLower();
        // An entry without a protocol fills both, and a later entry overwrites an earlier one:
        // "h:1;http=k:2" gives k:2 for http and h:1 for https.
        if (protocol.isEmpty() || protocol == QLatin1String("http")) {
            servers.http = endpoint;
        }
        if (protocol.isEmpty() || protocol == QLatin1String("https")) {
            servers.https = endpoint;
        }
    }
    return servers;
}

QString ProxyServerText::FormatEndpoint(const Endpoint& endpoint)
{
    // An IPv6 host needs its brackets back, or parseEndpoint could not tell the port from the
    // address.
    const QString host =
        endpoint.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + endpoint.host + QLatin1Char(']') : endpoint.host;
    return host + QLatin1Char(':') + QString::number(endpoint.port);
}

QString ProxyServerText::Format(const Servers& servers)
{
    if (servers.http && servers.https && *servers.http == *servers.https) {
        return FormatEndpoint(*servers.http);
    }
    QStringList parts;
    if (servers.http) {
        parts << QStringLiteral("http=") + FormatEndpoint(*servers.http);
    }
    if (servers.https) {
        parts << QStringLiteral("https=") + FormatEndpoint(*servers.https);
    }
    return parts.join(QLatin1Char(';'));
}

const QStringList& ProxyServerText::LocalEntries()
{
    static const QStringList entries { QStringLiteral("localhost"),
                                       QStringLiteral("127.0.0.0/8"),
                                       QStringLiteral("::1") };
    return entries;
}

QStringList ProxyServerText::BypassEntries(const QString& bypass)
{
    QStringList entries;
    for (const QString& raw : bypass.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        if (entry.compare(LocalToken, Qt::CaseInsensitive) == 0) {
            entries << LocalEntries();
        } else if (!entry.isEmpty()) {
            entries << entry;
        }
    }
    // "<local>" next to a spelled-out "localhost" would list that host twice; the first occurrence
    // stays.
    entries.removeDuplicates();
    return entries;
}

QString ProxyServerText::BypassText(const QStringList& entries)
{
    QStringList parts = entries;
    const QStringList& local = LocalEntries();
    for (qsizetype i = 0; i + local.size() <= parts.size(); ++i) {
        if (parts.mid(i, local.size()) == local) {
            parts.remove(i, local.size());
            parts.insert(i, LocalToken);
            break;
        }
    }
    return parts.join(QLatin1Char(';'));
}
