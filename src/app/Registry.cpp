/*
 * Keeps a root and a key path and hands both to the store with each read, write or listing, so
 * SetKey decides where later calls land. No key is held open between calls; a key that disappears
 * after SetKey is noticed only by the next access.
 */
#include "app/Registry.h"

#include "app/Log.h"

namespace {

// The number Windows uses for ERROR_FILE_NOT_FOUND; here it only appears in the log line.
constexpr int ErrorFileNotFound = 2;

} // namespace

Registry::Registry(IRegistryStore& store)
    : m_store(store)
{
}

Registry::~Registry()
{
    m_keyPath.clear();
    m_root = RegistryRoot::CurrentUser;
}

bool Registry::SelectRoot(RegistryRoot root)
{
    // Other roots are refused and the current one stays. SetRoot assigns without this check, and
    // neither of them touches the key path.
    if (root != RegistryRoot::CurrentUser && root != RegistryRoot::LocalMachine && root != RegistryRoot::Users) {
        return false;
    }
    m_root = root;
    return true;
}

void Registry::SetRoot(RegistryRoot root)
{
    m_root = root;
}

bool Registry::SetKey(const QString& keyPath, bool mayCreate)
{
    // An empty path selects the root itself, without asking the store.
    if (keyPath.isEmpty()) {
        m_keyPath.clear();
        return true;
    }
    if (mayCreate) {
        if (!m_store.CreateKey(m_root, keyPath)) {
            return false;
        }
    } else if (!m_store.KeyExists(m_root, keyPath)) {
        LogErrorCode(QStringLiteral("CRegistry::SetKey RegOpenKeyEx failed key:") + keyPath, ErrorFileNotFound);
        return false;
    }
    // Set only after the store agreed, so a failed SetKey leaves the earlier key selected.
    m_keyPath = keyPath;
    return true;
}

QString Registry::CurrentKey() const
{
    return m_keyPath;
}

QString Registry::ReadText(const QString& valueName, const QString& defaultText) const
{
    const auto kind = static_cast<RegistryType>(ValueKind(valueName));
    if (kind != RegistryType::String && kind != RegistryType::ExpandString) {
        return defaultText;
    }
    const auto value = m_store.ReadValue(m_root, m_keyPath, valueName);
    // The value is fetched a second time after the type check, so it may be gone by now and has to
    // be tested again.
    if (!value || value->text.size() > MaxTextLength) {
        return defaultText;
    }
    return value->text;
}

uint32_t Registry::ReadNumber(const QString& valueName, uint32_t defaultNumber) const
{
    const auto value = m_store.ReadValue(m_root, m_keyPath, valueName);
    // A value of another type counts as missing and gives the default.
    return value && value->type == RegistryType::DWord ? value->number : defaultNumber;
}

bool Registry::WriteText(const QString& valueName, const QString& text)
{
    // The same limit as in ReadText, which would answer a longer text with the default.
    if (text.size() > MaxTextLength) {
        return false;
    }
    return m_store.WriteValue(m_root, m_keyPath, valueName, RegistryValue { RegistryType::String, text, 0 });
}

bool Registry::RemoveValue(const QString& valueName)
{
    return m_store.DeleteValue(m_root, m_keyPath, valueName);
}

uint32_t Registry::ValueKind(const QString& valueName) const
{
    const auto value = m_store.ReadValue(m_root, m_keyPath, valueName);
    // 0 stands for a value that does not exist.
    return value ? static_cast<uint32_t>(value->type) : 0;
}

bool Registry::ListSubkeys(QStringList& names) const
{
    names.clear();
    const auto subkeys = m_store.ListSubkeys(m_root, m_keyPath);
    if (!subkeys) {
        return false;
    }
    for (const QString& name : *subkeys) {
        // A name too long for the enumeration buffer ends the listing with an error.
        if (name.size() > MaxTextLength) {
            // The names gathered before the long one stay in the list, so the caller must look at
            // the result and not only at names.
            return false;
        }
        names.append(name);
    }
    return true;
}
