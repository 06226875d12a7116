/*
 * Reads and writes the proxy settings of GNOME and KDE as one value. Read takes a snapshot of each
 * desktop's settings that apply, chooses one desktop for the plain fields, and packs snapshots and
 * fields as JSON into the native text. Write unpacks that text: if the plain fields still match, a
 * desktop with a snapshot gets it back, otherwise it gets the plain fields. Failures leave an
 * errno value for LastError.
 */
#include "platform/linux/LinuxSystemProxy.h"

#include <QJsonDocument>

#include <cerrno>

namespace {

const QString FlagsKey = QStringLiteral("flags");
const QString ServerKey = QStringLiteral("server");
const QString BypassKey = QStringLiteral("bypass");
const QString GnomeKey = QStringLiteral("gnome");
const QString KdeKey = QStringLiteral("kde");

/** The desktops' saved keys when value still carries the fields they were read with. */
QJsonObject savedState(const SystemProxyValue& value)
{
    if (value.native.isEmpty()) {
        return {};
    }
    const QJsonObject state = QJsonDocument::fromJson(value.native.toUtf8()).object();
    // After a caller changes server from a:80 to b:80, the native text still says a:80; the
    // mismatch drops the snapshots so that the new fields are what gets written.
    const bool same = state.value(FlagsKey).toInteger(-1) == value.flags
                      && state.value(ServerKey).toString() == value.server
                      && state.value(BypassKey).toString() == value.bypass;
    return same ? state : QJsonObject();
}

} // namespace

LinuxSystemProxy::LinuxSystemProxy()
    : m_kde(KdeProxySettings::DefaultFile(), KdeProxySettings::DesktopIsKde())
{
}

std::optional<SystemProxyValue> LinuxSystemProxy::Read(const QString& connection)
{
    if (!connection.isEmpty()) {
        m_lastError = ENOENT;
        return std::nullopt;
    }
    QJsonObject state;
    std::optional<SystemProxyValue> kde;
    if (m_kde.IsApplicable()) {
        kde = m_kde.Read();
        const auto snapshot = kde ? m_kde.Snapshot() : std::nullopt;
        // A KDE failure fails the whole read, so no native state is handed out that lacks KDE's
        // part.
        if (!snapshot) {
            m_lastError = m_kde.LastError();
            return std::nullopt;
        }
        state.insert(KdeKey, *snapshot);
    }
    std::optional<SystemProxyValue> gnome;
    if (m_gnome.IsAvailable()) {
        gnome = m_gnome.Read();
        state.insert(GnomeKey, m_gnome.Snapshot());
    }
    SystemProxyValue value;
    // KDE wins on its own desktop or when GNOME gave nothing; elsewhere GNOME wins. With neither,
    // value keeps its defaults.
    if (kde && (m_kde.IsDesktop() || !gnome)) {
        value = *kde;
    } else if (gnome) {
        value = *gnome;
    }
    state.insert(FlagsKey, static_cast<qint64>(value.flags));
    state.insert(ServerKey, value.server);
    state.insert(BypassKey, value.bypass);
    value.native = QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    return value;
}

bool LinuxSystemProxy::Write(const QString& connection, const SystemProxyValue& value)
{
    if (!connection.isEmpty()) {
        m_lastError = ENOENT;
        return false;
    }
    const QJsonObject state = savedState(value);
    const bool gnome = m_gnome.IsAvailable();
    // A KDE snapshot is restored even if KDE's settings no longer apply, for example because the
    // file has gone since.
    const bool kde = m_kde.IsApplicable() || state.contains(KdeKey);
    if (!gnome && !kde) {
        // Nothing that a browser follows.
        m_lastError = ENOTSUP;
        return false;
    }
    // Both desktops are tried even if the first fails; LastError then tells of the last failure.
    bool result = true;
    if (gnome) {
        const bool written =
            state.contains(GnomeKey) ? m_gnome.Restore(state.value(GnomeKey).toObject()) : m_gnome.Write(value);
        if (!written) {
            m_lastError = m_gnome.LastError();
            result = false;
        }
    }
    if (kde) {
        const bool written =
            state.contains(KdeKey) ? m_kde.Restore(state.value(KdeKey).toObject()) : m_kde.Write(value);
        if (!written) {
            m_lastError = m_kde.LastError();
            result = false;
        }
    }
    return result;
}

QString LinuxSystemProxy::WriteObstacle()
{
    // kioslaverc is a file: KDE's readers get what is written, whatever GSettings can do.
    if (m_kde.IsApplicable()) {
        return {};
    }
    if (!m_gnome.IsAvailable()) {
        return QStringLiteral("this desktop has no proxy settings that the browsers follow");
    }
    return m_gnome.WriteObstacle();
}

bool LinuxSystemProxy::NotifySettingsChanged()
{
    // The desktops' readers watch the settings themselves; only what is still buffered has to go out.
    m_gnome.Sync();
    return true;
}

bool LinuxSystemProxy::Refresh()
{
    m_gnome.Sync();
    return true;
}

// Read and Write reach this connection by an empty name and refuse the text LAN.
std::optional<std::pair<QString, bool>> LinuxSystemProxy::ActiveConnection()
{
    return std::make_pair(QStringLiteral("LAN"), true);
}
