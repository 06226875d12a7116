/*
 * Moves the program's settings between plain member fields and an INI file, driven by one table
 * that ties each section and key name to a field. Load and Save walk that table, and ValueText and
 * SetValueText reach one field of it as text, so a new setting needs a field and a table row. Load
 * comes before Save: it fills the parsed INI that Save updates and writes back, and it records
 * whether the file was too large to read, in which case Save refuses. Autorun also lives in the
 * registry, which SetAutoRun changes before the field.
 */
#include "app/SettingsManager.h"

#include "app/ControlCharacters.h"
#include "app/IntegerText.h"
#include "app/Log.h"
#include "app/Registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

#include <SimpleIni.h>

struct SettingsManager::Ini {
    CSimpleIniW file { true };
};

namespace {

using S = SettingsManager;

// The program writes about 1 KiB; a file far larger is none it wrote, and reading it whole could exhaust memory.
constexpr qint64 MaxFileSize = 1 << 20;

// Points into the string's own buffer, so the result is valid only while that string lives
// unchanged. In Save, the temporary from Scramble lasts until the SetValue call that uses it is
// over.
const char16_t* text(const QString& value)
{
    return reinterpret_cast<const char16_t*>(value.utf16());
}

// A line break in a value would write keys of its own into the file.
bool refusesControlCharacters(std::initializer_list<QStringView> texts, const QString& what)
{
    for (const QStringView text : texts) {
        if (ContainsControlCharacters(text)) {
            LogError(QStringLiteral("SettingsManager: %1 holds control characters and is not taken").arg(what));
            return true;
        }
    }
    return false;
}

/** A number of the file as the field's type; a flag is on for anything but 0. */
template <typename Value>
Value FromStoredNumber(int64_t number)
{
    // Any value but 0 must end up as a named enumerator; a plain cast of 5 would give a ProxyMode
    // that is neither.
    if constexpr (std::is_same_v<Value, ProxyMode>) {
        return number != 0 ? ProxyMode::Direct : ProxyMode::Tunnel;
    } else {
        // A bool turns on for anything but 0, and a 16-bit port keeps its low bits: 70000 from the
        // file becomes 4464. SetValueText checks the range before it calls this.
        return static_cast<Value>(number);
    }
}

} // namespace

// The kind and the field's type have to agree: Text and Secret need a QString member, because
// SetValueText takes it with std::get, which throws for another type. The lambdas given to
// std::visit pick their branch by the field's type, and Kind then decides about scrambling and the
// checks on input.
const std::vector<SettingsManager::Key>& SettingsManager::Keys()
{
    static const std::vector<Key> keys {
        { u"main", u"local_port", Kind::Number, &S::localPort },
        { u"main", u"auto_run", Kind::Flag, &S::autoRun },
        { u"main", u"check_updates", Kind::Flag, &S::checkUpdates },
        { u"last_proxy", u"last_proxy_country", Kind::Text, &S::lastProxyCountry },
        { u"last_proxy", u"last_proxy_dest_ip", Kind::Text, &S::lastProxyDestIp },
        { u"last_proxy", u"last_proxy_port", Kind::Port, &S::lastProxyPort },
        { u"last_proxy", u"last_remote_ip", Kind::Text, &S::lastRemoteIp },
        { u"last_proxy", u"ssh_port", Kind::Port, &S::sshPort },
        { u"user", u"username", Kind::Secret, &S::username },
        { u"user", u"password", Kind::Secret, &S::password },
        { u"internal_proxy", u"proxy_type", Kind::Number, &S::proxyType },
        { u"internal_proxy", u"proxy_host", Kind::Text, &S::proxyHost },
        { u"internal_proxy", u"proxy_port", Kind::Text, &S::proxyPort },
        { u"internal_proxy", u"proxy_user", Kind::Secret, &S::proxyUser },
        { u"internal_proxy", u"proxy_pass", Kind::Secret, &S::proxyPass },
        { u"main", u"stats_remind_time", Kind::Seconds, &S::statsRemindTime },
        { u"main", u"stats_total_time", Kind::Seconds, &S::statsTotalTime },
        { u"main", u"set_ie_proxy", Kind::Flag, &S::setIeProxy },
        { u"main", u"set_ff_proxy", Kind::Flag, &S::setFfProxy },
        { u"main", u"ask_on_exit", Kind::Flag, &S::askOnExit },
        { u"main", u"hide_to_tray", Kind::Flag, &S::hideToTray },
        { u"main", u"ask_minimize", Kind::Flag, &S::askMinimize },
        { u"main", u"switch_timer", Kind::Number, &S::switchTimer },
        { u"main", u"proxy_mode", Kind::Flag, &S::proxyMode },
        { u"main", u"log_extended", Kind::Flag, &S::logExtended },
        { u"main", u"use_local_proxy", Kind::Flag, &S::useLocalProxy },
        { u"main", u"set_dialup_proxy", Kind::Flag, &S::setDialupProxy },
        { u"main", u"use_alternative_ssh_port", Kind::Flag, &S::useAlternativeSshPort },
    };
    return keys;
}

// Looks at the name alone, not the section, so a name must be unique in the whole table. The
// pointer stays valid for the program's run, since the static vector is never changed; null means
// an unknown name.
const SettingsManager::Key* SettingsManager::FindKey(QStringView name)
{
    for (const Key& key : Keys()) {
        if (name == QStringView(key.name)) {
            return &key;
        }
    }
    return nullptr;
}

SettingsManager::SettingsManager(QString workingFolder,
                                 SecretScrambler scrambler,
                                 IRegistryStore& registry,
                                 ProgramInfo program)
    : m_workingFolder(std::move(workingFolder))
    , m_scrambler(std::move(scrambler))
    , m_registry(registry)
    , m_program(std::move(program))
    , m_ini(std::make_unique<Ini>())
{
}

// Defined here because unique_ptr can delete Ini only where the struct is complete.
SettingsManager::~SettingsManager() = default;

QString SettingsManager::FilePath() const
{
    return QDir(m_workingFolder).filePath(QString::fromUtf16(FileName));
}

void SettingsManager::Load()
{
    m_fileUnread = false;
    CSimpleIniW& ini = m_ini->file;
    if (ini.IsEmpty()) {
        ini.SetUnicode(true);
    }
    QFile file(FilePath());
    if (file.open(QIODevice::ReadOnly)) {
        // One byte beyond the limit is enough to tell a file of exactly 1 MiB, which is taken,
        // from a larger one, without reading the rest.
        const QByteArray data = file.read(MaxFileSize + 1);
        m_fileUnread = data.size() > MaxFileSize;
        if (m_fileUnread) {
            LogError(QStringLiteral("SettingsManager::Load %1 is larger than 1 MiB and was not read").arg(FilePath()));
        } else {
            ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
        }
    }
    // Runs even when no file was read. A missing key leaves a number or flag at its present value,
    // the header's default if nothing has changed it, but empties a text.
    for (const Key& key : Keys()) {
        const char16_t* stored = ini.GetValue(key.section, key.name, nullptr);
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<Value, QString>) {
                    const QString value = stored ? QString::fromUtf16(stored) : QString();
                    this->*member = key.kind == Kind::Secret ? m_scrambler.Unscramble(value) : value;
                } else {
                    const Value defaultValue = this->*member;
                    const auto parsed = stored ? ParseIniInteger(QString::fromUtf16(stored)) : std::nullopt;
                    // The file's integers have always been read as 32-bit longs, saturating.
                    this->*member = parsed ? FromStoredNumber<Value>(std::clamp<int64_t>(*parsed, INT32_MIN, INT32_MAX))
                                           : defaultValue;
                }
            },
            key.field);
    }
    versionText = m_program.versionText;
    buildNumber = m_program.buildNumber;
}

bool SettingsManager::Save()
{
    // Writing over a file that was never read would lose whatever it holds.
    if (m_fileUnread) {
        LogError(QStringLiteral("SettingsManager::Save %1 was not read, so it is not replaced").arg(FilePath()));
        return false;
    }
    CSimpleIniW& ini = m_ini->file;
    ini.SetUnicode(true);
    for (const Key& key : Keys()) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<Value, QString>) {
                    if (key.kind == Kind::Secret) {
                        // Scrambled into Base64, which holds no control characters.
                        ini.SetValue(key.section, key.name, text(m_scrambler.Scramble(this->*member)));
                    } else if (!refusesControlCharacters({ this->*member }, QString::fromUtf16(key.name))) {
                        // A refused text is logged and skipped, while the remaining keys are still
                        // saved and the result can still be true.
                        ini.SetValue(key.section, key.name, text(this->*member));
                    }
                } else {
                    // Every numeric field goes through 32 bits: flags become 0 or 1, and of a
                    // Seconds value only the low half is kept, so 4294967301 is stored as 5.
                    ini.SetLongValue(key.section, key.name, static_cast<int32_t>(this->*member));
                }
            },
            key.field);
    }
    std::string content;
    if (ini.Save(content, true) < 0) {
        return false;
    }
    // The file has always had CR LF line ends.
    std::string crlf;
    crlf.reserve(content.size() + content.size() / 16);
    for (const char c : content) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    // A temporary file renamed over the old one: a crash or a full disk never leaves a truncated file.
    QSaveFile file(FilePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // It holds the account's credentials: closed to others before its first byte, not after.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false and keeps the old file.
    file.write(crlf.data(), static_cast<qint64>(crlf.size()));
    return file.commit();
}

InternalProxyInfo SettingsManager::GetInternalProxy() const
{
    return { proxyType, proxyHost, proxyPort, proxyUser, proxyPass };
}

bool SettingsManager::SetInternalProxy(const InternalProxyInfo& info)
{
    if (refusesControlCharacters({ info.host, info.port, info.user, info.password },
                                 QStringLiteral("internal proxy"))) {
        return false;
    }
    proxyType = info.proxyType;
    proxyHost = info.host;
    proxyPort = info.port;
    proxyUser = info.user;
    proxyPass = info.password;
    return true;
}

bool SettingsManager::SetAccount(const QString& user, const QString& secret, const InternalProxyInfo& proxy)
{
    // The account is taken before the proxy is checked, so false tells only that the proxy stayed
    // as it was. Both account texts are scrambled on Save, so control characters in them cannot
    // break the file's lines.
    username = user;
    password = secret;
    return SetInternalProxy(proxy);
}

LastProxyInfo SettingsManager::GetLastProxy() const
{
    return { lastProxyDestIp, lastRemoteIp, lastProxyPort, sshPort, lastProxyCountry };
}

bool SettingsManager::SetLastProxy(const LastProxyInfo& info)
{
    if (refusesControlCharacters({ info.destIp, info.remoteIp, info.country }, QStringLiteral("last proxy"))) {
        return false;
    }
    lastProxyDestIp = info.destIp;
    lastRemoteIp = info.remoteIp;
    lastProxyPort = info.port;
    sshPort = info.sshPort;
    lastProxyCountry = info.country;
    return true;
}

// The registry is changed first and the field follows only on success, so after a failure autoRun
// still holds its earlier value. The switch on the command line is the one StartupOptions
// recognises once the dash is removed.
bool SettingsManager::SetAutoRun(bool on)
{
    Registry registry(m_registry);
    if (!registry.SetKey(QString::fromUtf16(RunKeyPath), true)) {
        LogError(QStringLiteral("SettingsManager::SetAutoRun run key couldnt be set"));
        return false;
    }
    const QString valueName = QString::fromUtf16(AutoRunValueName);
    if (on) {
        if (!registry.WriteText(valueName, m_program.executablePath + QStringLiteral(" -AutoStart"))) {
            LogError(QStringLiteral("SettingsManager::SetAutoRun start value couldnt be written"));
            return false;
        }
        autoRun = true;
        return true;
    }
    if (!registry.RemoveValue(valueName)) {
        LogError(QStringLiteral("SettingsManager::SetAutoRun start value couldnt be deleted"));
        return false;
    }
    autoRun = false;
    return true;
}

QString SettingsManager::ValueText(const Key& key) const
{
    return std::visit(
        [&](auto member) -> QString {
            using Value = std::remove_cvref_t<decltype(this->*member)>;
            if constexpr (std::is_same_v<Value, QString>) {
                // A secret comes out as plain text; scrambling happens only on the way to the
                // file.
                return this->*member;
            } else {
                return QString::number(static_cast<int64_t>(this->*member));
            }
        },
        key.field);
}

std::optional<QString> SettingsManager::SetValueText(const Key& key, const QString& value)
{
    const QString name = QString::fromUtf16(key.name);
    if (key.kind == Kind::Text || key.kind == Kind::Secret) {
        if (ContainsControlCharacters(value)) {
            return QStringLiteral("%1 cannot hold control characters such as line breaks").arg(name);
        }
        this->*std::get<QString SettingsManager::*>(key.field) = value;
        return std::nullopt;
    }
    const auto number = ParseIniInteger(value);
    if (!number) {
        return QStringLiteral("%1 takes a number, not \"%2\"").arg(name, value);
    }
    // The same 32 bits that Save writes: a larger Seconds value would not survive the file.
    if (*number < INT32_MIN || *number > INT32_MAX) {
        return QStringLiteral("%1 takes a 32-bit number").arg(name);
    }
    switch (key.kind) {
    case Kind::Flag:
        if (*number != 0 && *number != 1) {
            return QStringLiteral("%1 takes 0 or 1").arg(name);
        }
        // This flag also stands for a registry entry, so SetAutoRun sets the field itself and the
        // general assignment below is bypassed. Comparing two Fields compares the member type and
        // the member pointed to.
        if (key.field == Field(&S::autoRun)) {
            if (!SetAutoRun(*number == 1)) {
                return QStringLiteral("autorun could not be switched %1")
                    .arg(*number == 1 ? QStringLiteral("on") : QStringLiteral("off"));
            }
            return std::nullopt;
        }
        break;
    case Kind::Port:
        if (*number < 0 || *number > 65535) {
            return QStringLiteral("%1 takes a number from 0 to 65535").arg(name);
        }
        break;
    default:
        break;
    }
    std::visit(
        [&](auto member) {
            using Value = std::remove_cvref_t<decltype(this->*member)>;
            // Text kinds have returned above, but the lambda is compiled for each type in the
            // variant, and a QString cannot be made from the number this way.
            if constexpr (!std::is_same_v<Value, QString>) {
                this->*member = FromStoredNumber<Value>(*number);
            }
        },
        key.field);
    return std::nullopt;
}
