/*
 * Reads and edits the proxy group of KDE's settings file as plain text lines, so that everything
 * the program does not own stays as it is. Each operation loads the file afresh; Write and Restore
 * then pass a JSON object of whole lines to setLines and save the result. In that object a string
 * replaces or adds a key's line, and null removes it. Snapshot records the raw lines along with
 * whether the file and the group were there, which lets Restore take away what Write had to
 * create. Failures return nothing or false and leave an errno-style code in m_lastError.
 */
#include "platform/linux/KdeProxySettings.h"

#include "platform/linux/ProxyServerText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace {

const QString GroupHeader = QStringLiteral("[Proxy Settings]");
const QString TypeKey = QStringLiteral("ProxyType");
const QString HttpKey = QStringLiteral("httpProxy");
const QString HttpsKey = QStringLiteral("httpsProxy");
const QString NoProxyForKey = QStringLiteral("NoProxyFor");
// Snapshot and Restore go through this list, so it has to name each key that Write sets.
const QStringList WrittenKeys { TypeKey, HttpKey, HttpsKey, NoProxyForKey };

// The numbers as they stand in the file under ProxyType. Read treats any other number as a direct
// connection.
enum ProxyType { NoProxy = 0, Manual = 1, Script = 2, Detect = 3 };

/** The group's lines as [begin, end): begin is the header; nothing when the file has no such group. */
std::optional<std::pair<qsizetype, qsizetype>> groupRange(const QStringList& lines)
{
    qsizetype begin = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed() == GroupHeader) {
            begin = i;
            break;
        }
    }
    if (begin < 0) {
        return std::nullopt;
    }
    qsizetype end = begin + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(QLatin1Char('['))) {
        ++end;
    }
    return std::make_pair(begin, end);
}

// Empty for comments and for lines without "=", which therefore match none of the keys looked for.
QString keyOf(const QString& line)
{
    const QString trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (trimmed.startsWith(QLatin1Char('#')) || equals < 0) {
        return {};
    }
    return trimmed.left(equals).trimmed();
}

// KDE writes "http://host port"; a colon before the port is taken as well.
std::optional<ProxyServerText::Endpoint> parseProxy(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    QString rest = text->trimmed();
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        rest = rest.mid(scheme + 3);
    }
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        QString host = rest.left(blank);
        // A bare IPv6 host needs brackets, or its own colons would run into the one put before the
        // port.
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) {
            host = QLatin1Char('[') + host + QLatin1Char(']');
        }
        rest = host + QLatin1Char(':') + rest.mid(blank + 1).trimmed();
    }
    const auto servers = ProxyServerText::Parse(rest);
    // The text names no protocol by now, so the endpoint is taken from the http slot, for the
    // https line too.
    return servers ? servers->http : std::nullopt;
}

QJsonValue proxyLine(const QString& key, const std::optional<ProxyServerText::Endpoint>& endpoint)
{
    if (!endpoint) {
        return QJsonValue::Null;
    }
    const QString host = endpoint->host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + endpoint->host + QLatin1Char(']')
                             : endpoint->host;
    return key + QStringLiteral("=http://") + host + QLatin1Char(' ') + QString::number(endpoint->port);
}

} // namespace

KdeProxySettings::KdeProxySettings(QString file, bool desktopIsKde)
    : m_file(std::move(file))
    , m_desktopIsKde(desktopIsKde)
{
}

QString KdeProxySettings::DefaultFile()
{
    // The fallback serves only when HOME is not set at all.
    const QString home = qEnvironmentVariable("HOME", QDir::homePath());
    return home + QStringLiteral("/.config/kioslaverc");
}

bool KdeProxySettings::DesktopIsKde()
{
    // The variable is a list separated by colons, so a session that names KDE second is recognised
    // too.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

bool KdeProxySettings::IsApplicable() const
{
    return m_desktopIsKde || QFileInfo::exists(m_file);
}

std::optional<SystemProxyValue> KdeProxySettings::Read()
{
    const auto content = load();
    if (!content) {
        return std::nullopt;
    }
    SystemProxyValue value;
    // A missing key or a text that is no number gives 0, the same as NoProxy.
    switch (valueOf(*content, TypeKey).value_or(QString()).toInt()) {
    case Manual:
        value.flags = SystemProxyValue::Direct | SystemProxyValue::Proxy;
        break;
    case Script:
        value.flags = SystemProxyValue::Direct | SystemProxyValue::AutoProxyUrl;
        break;
    case Detect:
        value.flags = SystemProxyValue::Direct | SystemProxyValue::AutoDetect;
        break;
    default:
        break;
    }
    ProxyServerText::Servers servers;
    // Taken whatever the type is, so servers kept while the proxy is off are reported too.
    servers.http = parseProxy(valueOf(*content, HttpKey));
    servers.https = parseProxy(valueOf(*content, HttpsKey));
    value.server = ProxyServerText::Format(servers);
    QStringList hosts;
    for (const QString& host : valueOf(*content, NoProxyForKey).value_or(QString()).split(QLatin1Char(','))) {
        if (!host.trimmed().isEmpty()) {
            hosts << host.trimmed();
        }
    }
    value.bypass = ProxyServerText::BypassText(hosts);
    return value;
}

std::optional<QJsonObject> KdeProxySettings::Snapshot()
{
    const auto content = load();
    if (!content) {
        return std::nullopt;
    }
    QJsonObject lines;
    const auto range = groupRange(content->lines);
    for (const QString& key : WrittenKeys) {
        lines.insert(key, QJsonValue::Null);
        for (qsizetype i = range ? range->first + 1 : 0; range && i < range->second; ++i) {
            if (keyOf(content->lines[i]) == key) {
                // The line is kept whole, so its spacing comes back exactly. Of repeated keys the
                // first is kept, the one that valueOf reads.
                lines.insert(key, content->lines[i]);
                break;
            }
        }
    }
    return QJsonObject { { QStringLiteral("existed"), content->exists },
                         { QStringLiteral("group"), range.has_value() },
                         { QStringLiteral("lines"), lines } };
}

bool KdeProxySettings::Restore(const QJsonObject& snapshot)
{
    // Restoring works on the file as it is now, so changes made to other keys since the snapshot
    // survive.
    auto content = load();
    if (!content) {
        return false;
    }
    QJsonObject lines;
    const QJsonObject saved = snapshot.value(QStringLiteral("lines")).toObject();
    for (const QString& key : WrittenKeys) {
        // Missing or malformed entries become null, which removes the line.
        lines.insert(key, saved.value(key).isString() ? saved.value(key) : QJsonValue::Null);
    }
    setLines(*content, lines);
    if (!snapshot.value(QStringLiteral("group")).toBool()) {
        dropEmptyGroup(*content);
    }
    const bool blank = content->lines.join(QString()).trimmed().isEmpty();
    // The file is deleted only when the snapshot says that there was none and nothing but blanks
    // is left. Without the "existed" entry it counts as having been there, so an incomplete
    // snapshot deletes nothing.
    if (!snapshot.value(QStringLiteral("existed")).toBool(true) && blank) {
        if (content->exists && !QFile::remove(m_file)) {
            m_lastError = EACCES;
            return false;
        }
        // A file that is already gone is what was wanted, so this succeeds too.
        return true;
    }
    return save(*content);
}

bool KdeProxySettings::Write(const SystemProxyValue& value)
{
    const auto servers = ProxyServerText::Parse(value.server);
    if (!servers) {
        m_lastError = EINVAL;
        return false;
    }
    auto content = load();
    if (!content) {
        return false;
    }
    int type = NoProxy;
    // The script outranks detection, which outranks the fixed servers: flags 13 give 2, 11 give 3,
    // 3 give 1 and 1 gives 0. The script's address is not among the lines written.
    if (value.flags & SystemProxyValue::AutoProxyUrl) {
        type = Script;
    } else if (value.flags & SystemProxyValue::AutoDetect) {
        type = Detect;
    } else if (value.flags & SystemProxyValue::Proxy) {
        type = Manual;
    }
    const QStringList hosts = ProxyServerText::BypassEntries(value.bypass);
    QJsonObject lines { { TypeKey, TypeKey + QLatin1Char('=') + QString::number(type) },
                        { HttpKey, proxyLine(HttpKey, servers->http) },
                        { HttpsKey, proxyLine(HttpsKey, servers->https) },
                        { NoProxyForKey,
                          hosts.isEmpty()
                              ? QJsonValue::Null
                              : QJsonValue(NoProxyForKey + QLatin1Char('=') + hosts.join(QLatin1Char(','))) } };
    setLines(*content, lines);
    return save(*content);
}

std::optional<KdeProxySettings::Content> KdeProxySettings::load()
{
    Content content;
    QFile file(m_file);
    content.exists = file.exists();
    if (!content.exists) {
        content.lines.clear();
        // A missing file is no failure: it reads as empty, and save creates it.
        return content;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = file.error() == QFileDevice::PermissionsError ? EACCES : EIO;
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty()) {
        // Splitting an empty text would give one empty line, which save would take for content.
        return content;
    }
    content.lines = text.split(QLatin1Char('\n'));
    content.finalNewline = text.endsWith(QLatin1Char('\n'));
    if (content.finalNewline) {
        // "a\nb\n" splits into "a", "b" and an empty piece. That piece is no line of the file;
        // finalNewline remembers it so that save writes the same ending.
        content.lines.removeLast();
    }
    return content;
}

bool KdeProxySettings::save(const Content& content)
{
    // The result is not needed, as opening the file below fails when the directory is missing.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile file(m_file);
    QString text = content.lines.join(QLatin1Char('\n'));
    if (content.finalNewline && !content.lines.isEmpty()) {
        text += QLatin1Char('\n');
    }
    // QSaveFile replaces the old file only in commit, so a failure on the way leaves it whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        m_lastError = file.error() == QFileDevice::PermissionsError ? EACCES : EIO;
        return false;
    }
    return true;
}

// The range is found once and then kept in step with every insertion and removal, so the indexes
// stay right from key to key. Afterwards a written key has exactly one line in the group.
void KdeProxySettings::setLines(Content& content, const QJsonObject& lines)
{
    auto range = groupRange(content.lines);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const bool remove = !it.value().isString();
        if (!range) {
            if (remove) {
                // With no group there is nothing to remove, and an object of nulls does not create
                // one.
                continue;
            }
            // No blank line before it: taking the group away again then leaves the file as it was.
            content.lines << GroupHeader;
            range = std::make_pair(content.lines.size() - 1, content.lines.size());
        }
        bool done = false;
        for (qsizetype i = range->first + 1; i < range->second;) {
            if (keyOf(content.lines[i]) != it.key()) {
                // Repeated keys are cut down to one: the first takes the new text and later ones
                // go. After a removal i stays put, because the next line has moved into its place.
                ++i;
            } else if (remove || done) {
                content.lines.removeAt(i);
                --range->second;
            } else {
                content.lines[i] = it.value().toString();
                done = true;
                ++i;
            }
        }
        if (!remove && !done) {
            // After the group's last line that is not blank, so that the blank line before the next group stays.
            qsizetype at = range->second;
            // With a header at 0, "k=1" at 1 and a blank line at 2, at goes from 3 to 2 and the
            // new line lands before the blank. It stops right after the header.
            while (at > range->first + 1 && content.lines[at - 1].trimmed().isEmpty()) {
                --at;
            }
            content.lines.insert(at, it.value().toString());
            ++range->second;
        }
    }
}

// Removes the header and the blank lines after it. Any other line, even a comment, keeps the
// group.
void KdeProxySettings::dropEmptyGroup(Content& content)
{
    const auto range = groupRange(content.lines);
    if (!range) {
        return;
    }
    for (qsizetype i = range->first + 1; i < range->second; ++i) {
        if (!content.lines[i].trimmed().isEmpty()) {
            return;
        }
    }
    content.lines.remove(range->first, range->second - range->first);
}

// Nothing means that the key is missing, while "key=" gives an empty string. Only the first "="
// separates, so the value may hold more of them.
std::optional<QString> KdeProxySettings::valueOf(const Content& content, const QString& key)
{
    const auto range = groupRange(content.lines);
    for (qsizetype i = range ? range->first + 1 : 0; range && i < range->second; ++i) {
        if (keyOf(content.lines[i]) == key) {
            const QString line = content.lines[i];
            return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
        }
    }
    return std::nullopt;
}
