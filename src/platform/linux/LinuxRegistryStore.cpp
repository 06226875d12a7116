/*
 * Keeps registry-like keys and typed values in one JSON file, and turns values of the current
 * user's Run key into autostart desktop entries. The file has one object per root, and in it a
 * flat map from full key path to that key's values, so a subkey is found by its path prefix and
 * not by nesting. Public calls first split and check the path, then branch to the Run key's
 * handling or load the whole file; those that change something edit a copy and save it. Nothing is
 * cached between calls, so a change made to the file from outside shows at the next call.
 */
#include "platform/linux/LinuxRegistryStore.h"

#include "platform/linux/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QString RunKeyPath = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

// Far above what the program stores; a larger file is none it wrote.
constexpr qint64 MaxStoreFileSize = 1 << 20;

// These names are the top-level members of the stored file, so a changed spelling would hide what
// was saved under the old one.
QString rootName(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case RegistryRoot::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case RegistryRoot::Users:
        return QStringLiteral("HKEY_USERS");
    case RegistryRoot::ClassesRoot:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case RegistryRoot::CurrentConfig:
        return QStringLiteral("HKEY_CURRENT_CONFIG");
    }
    return {};
}

// A path without leading or trailing separators and without empty components, or nothing.
std::optional<QStringList> components(const QString& path)
{
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('\\'))) {
        trimmed.chop(1);
    }
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('\\'))) {
        return std::nullopt;
    }
    QStringList parts = trimmed.split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            return std::nullopt;
        }
    }
    return parts;
}

// The stored spelling of a key or value name that matches name case-insensitively.
std::optional<QString> findName(const QJsonObject& object, const QString& name)
{
    // JSON members are case-sensitive while registry names are not, so the lookup walks the
    // members; callers must use the returned spelling to reach the entry.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            return it.key();
        }
    }
    return std::nullopt;
}

// The type is stored as its enum number, so renumbering RegistryType would change how existing
// files read. A DWord goes in as a 64-bit integer because 4294967295 does not fit a signed 32-bit
// one.
QJsonObject valueToJson(const RegistryValue& value)
{
    QJsonObject json { { QStringLiteral("type"), static_cast<int>(value.type) } };
    if (value.type == RegistryType::DWord) {
        json.insert(QStringLiteral("number"), static_cast<qint64>(value.number));
    } else {
        json.insert(QStringLiteral("text"), value.text);
    }
    return json;
}

RegistryValue valueFromJson(const QJsonObject& json)
{
    RegistryValue value;
    value.type = static_cast<RegistryType>(json.value(QStringLiteral("type")).toInt());
    value.text = json.value(QStringLiteral("text")).toString();
    value.number = static_cast<uint32_t>(json.value(QStringLiteral("number")).toInteger());
    return value;
}

bool validValueName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

} // namespace

LinuxRegistryStore::LinuxRegistryStore(QString configHome)
    : m_configHome(std::move(configHome))
{
}

QString LinuxRegistryStore::DefaultConfigHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    return fromEnvironment.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : fromEnvironment;
}

QString LinuxRegistryStore::StoreFile() const
{
    return m_configHome + QStringLiteral("/sarvelo-vezedevu/registry.json");
}

QString LinuxRegistryStore::AutostartFile(const QString& valueName) const
{
    return m_configHome + QStringLiteral("/autostart/") + valueName + QStringLiteral(".desktop");
}

// Only the current user's Run key is diverted to autostart entries; the same path under another
// root is stored in the JSON file. Joining the checked parts makes a trailing separator
// irrelevant.
bool LinuxRegistryStore::isRunKey(RegistryRoot root, const QString& path) const
{
    const auto parts = components(path);
    return root == RegistryRoot::CurrentUser && parts
           && parts->join(QLatin1Char('\\')).compare(RunKeyPath, Qt::CaseInsensitive) == 0;
}

// Nothing when the file cannot be read, is too large or holds no JSON object: reads then find
// nothing, and writes fail rather than replace what may still be someone's only copy.
std::optional<QJsonObject> LinuxRegistryStore::load() const
{
    QFile file(StoreFile());
    if (!file.exists()) {
        return QJsonObject();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte beyond the limit is asked for, so that a result of 1048577 bytes reveals a file
    // that is too large without reading all of it.
    const QByteArray content = file.read(MaxStoreFileSize + 1);
    // An empty file counts as an empty store, but an empty result before the end of the file is a
    // failed read and falls through to the JSON check, which refuses it.
    if (content.isEmpty() && file.atEnd()) {
        return QJsonObject();
    }
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (content.size() > MaxStoreFileSize || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

bool LinuxRegistryStore::save(const QJsonObject& document) const
{
    if (!QDir().mkpath(QFileInfo(StoreFile()).absolutePath())) {
        return false;
    }
    // QSaveFile writes a temporary file and renames it on commit, so the old store survives a
    // failed write. A write error also makes commit fail, which is why write's own result is not
    // looked at.
    QSaveFile file(StoreFile());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QJsonDocument(document).toJson());
    return file.commit();
}

// Creates the key with its missing parents: A\B\C adds A, A\B and A\B\C as separate members, each
// without values. Succeeds without touching the file when they exist already.
bool LinuxRegistryStore::CreateKey(RegistryRoot root, const QString& path)
{
    const auto parts = components(path);
    if (!parts) {
        return false;
    }
    if (isRunKey(root, path)) {
        return true;
    }
    std::optional<QJsonObject> document = load();
    if (!document) {
        return false;
    }
    QJsonObject keys = document->value(rootName(root)).toObject();
    bool changed = false;
    QString prefix;
    for (const QString& part : *parts) {
        prefix += (prefix.isEmpty() ? QString() : QStringLiteral("\\")) + part;
        if (!findName(keys, prefix)) {
            keys.insert(prefix, QJsonObject());
            changed = true;
        }
    }
    if (!changed) {
        return true;
    }
    document->insert(rootName(root), keys);
    return save(*document);
}

bool LinuxRegistryStore::KeyExists(RegistryRoot root, const QString& path) const
{
    const auto parts = components(path);
    if (!parts) {
        return false;
    }
    if (isRunKey(root, path)) {
        return true;
    }
    return findName(load().value_or(QJsonObject()).value(rootName(root)).toObject(), parts->join(QLatin1Char('\\')))
        .has_value();
}

std::optional<RegistryValue>
LinuxRegistryStore::ReadValue(RegistryRoot root, const QString& path, const QString& name) const
{
    const auto parts = components(path);
    if (!parts) {
        return std::nullopt;
    }
    if (isRunKey(root, path)) {
        return readRunValue(name);
    }
    const QJsonObject keys = load().value_or(QJsonObject()).value(rootName(root)).toObject();
    const auto key = findName(keys, parts->join(QLatin1Char('\\')));
    if (!key) {
        return std::nullopt;
    }
    const QJsonObject values = keys.value(*key).toObject();
    const auto valueName = findName(values, name);
    if (!valueName) {
        return std::nullopt;
    }
    return valueFromJson(values.value(*valueName).toObject());
}

// The key must exist already; a missing one fails instead of being created, so callers run
// CreateKey first.
bool LinuxRegistryStore::WriteValue(RegistryRoot root,
                                    const QString& path,
                                    const QString& name,
                                    const RegistryValue& value)
{
    const auto parts = components(path);
    if (!parts) {
        return false;
    }
    if (isRunKey(root, path)) {
        return writeRunValue(name, value);
    }
    std::optional<QJsonObject> document = load();
    if (!document) {
        return false;
    }
    QJsonObject keys = document->value(rootName(root)).toObject();
    const auto key = findName(keys, parts->join(QLatin1Char('\\')));
    if (!key) {
        return false;
    }
    QJsonObject values = keys.value(*key).toObject();
    // A value stored as port is overwritten under that spelling when written as Port; otherwise
    // the file would hold two members that match the same name.
    values.insert(findName(values, name).value_or(name), valueToJson(value));
    // toObject returned copies, so the changed values must be put back into the key map, and that
    // into the document, before saving.
    keys.insert(*key, values);
    document->insert(rootName(root), keys);
    return save(*document);
}

bool LinuxRegistryStore::DeleteValue(RegistryRoot root, const QString& path, const QString& name)
{
    const auto parts = components(path);
    if (!parts) {
        return false;
    }
    if (isRunKey(root, path)) {
        return deleteRunValue(name);
    }
    std::optional<QJsonObject> document = load();
    if (!document) {
        return false;
    }
    QJsonObject keys = document->value(rootName(root)).toObject();
    const auto key = findName(keys, parts->join(QLatin1Char('\\')));
    if (!key) {
        return false;
    }
    QJsonObject values = keys.value(*key).toObject();
    const auto valueName = findName(values, name);
    if (!valueName) {
        return false;
    }
    values.remove(*valueName);
    keys.insert(*key, values);
    document->insert(rootName(root), keys);
    return save(*document);
}

std::optional<QStringList> LinuxRegistryStore::ListSubkeys(RegistryRoot root, const QString& path) const
{
    const auto parts = components(path);
    if (!parts) {
        return std::nullopt;
    }
    if (isRunKey(root, path)) {
        return QStringList();
    }
    const QJsonObject keys = load().value_or(QJsonObject()).value(rootName(root)).toObject();
    const auto key = findName(keys, parts->join(QLatin1Char('\\')));
    if (!key) {
        return std::nullopt;
    }
    // The separator at the end keeps a sibling such as AB out of the children of A.
    const QString prefix = *key + QLatin1Char('\\');
    QStringList names;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key().startsWith(prefix, Qt::CaseInsensitive)) {
            const QString rest = it.key().mid(prefix.size());
            // Only direct children count: below A, the key A\B gives B, while A\B\C leaves B\C and
            // is skipped.
            if (!rest.contains(QLatin1Char('\\'))) {
                names.append(rest);
            }
        }
    }
    return names;
}

std::optional<RegistryValue> LinuxRegistryStore::readRunValue(const QString& name) const
{
    if (!validValueName(name)) {
        return std::nullopt;
    }
    const auto command = DesktopEntry::ReadCommand(AutostartFile(name));
    if (!command) {
        return std::nullopt;
    }
    return RegistryValue { RegistryType::String, *command, 0 };
}

bool LinuxRegistryStore::writeRunValue(const QString& name, const RegistryValue& value)
{
    // A desktop entry holds a command, so the two string types are accepted and others refused.
    // Which of the two it was is not kept: ReadValue gives both back as String.
    if (!validValueName(name) || (value.type != RegistryType::String && value.type != RegistryType::ExpandString)) {
        return false;
    }
    return DesktopEntry::WriteAutostart(AutostartFile(name), name, value.text);
}

bool LinuxRegistryStore::deleteRunValue(const QString& name)
{
    return validValueName(name) && QFile::remove(AutostartFile(name));
}
