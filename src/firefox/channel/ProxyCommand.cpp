#include "firefox/channel/ProxyCommand.h"

#include "firefox/channel/MessageFrames.h"

#include <QHostAddress>

#include <algorithm>

namespace {

constexpr QByteArrayView Prefix = MessageFrames::CommandPrefix;
constexpr qsizetype MaxPortDigits = 5;

bool isHostNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The host goes into Firefox's proxy settings: a name or an address, nothing else.
bool isProxyHost(QByteArrayView host)
{
    // Visible ASCII only: QHostAddress overlooks blanks around an address (a no-break space too),
    // which would then travel on as part of the host.
    if (host.isEmpty() || !std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
        return false;
    }
    if (std::all_of(host.begin(), host.end(), isHostNameCharacter)) {
        return true;
    }
    return !QHostAddress(QString::fromLatin1(host)).isNull();
}

} // namespace

ProxyCommand::ProxyCommand(QString host, quint16 port)
    : m_host(std::move(host))
    , m_port(port)
{
}

std::optional<ProxyCommand> ProxyCommand::Parse(QByteArrayView text)
{
    if (text.size() > MaxTextBytes || !text.startsWith(Prefix)) {
        return std::nullopt;
    }
    const QByteArrayView rest = text.sliced(Prefix.size());
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    const QByteArrayView host = rest.first(colon);
    const QByteArrayView portText = rest.sliced(colon + 1);
    if (portText.isEmpty() || portText.size() > MaxPortDigits
        || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const uint port = portText.toUInt();
    if (port > 65535) {
        return std::nullopt;
    }
    if (port == 0) {
        return ProxyCommand({}, 0);
    }
    if (!isProxyHost(host)) {
        return std::nullopt;
    }
    return ProxyCommand(QString::fromLatin1(host), quint16(port));
}

QByteArray ProxyCommand::Text(const QString& host, const QString& port)
{
    const QByteArray text = Prefix.toByteArray() + (host + QLatin1Char(':') + port).toLocal8Bit();
    return text.size() > MaxTextBytes || text.contains('\0') ? QByteArray() : text;
}
