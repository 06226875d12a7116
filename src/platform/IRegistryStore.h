#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

enum class RegistryRoot {
    CurrentUser,
    LocalMachine,
    Users,
    ClassesRoot,
    CurrentConfig,
};

enum class RegistryType : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    DWord = 4,
};

struct RegistryValue {
    RegistryType type = RegistryType::None;
    QString text;
    uint32_t number = 0;
};

/**
 * A hierarchical per-user key/value store with the registry's shape: keys addressed by a root
 * and a backslash-separated path, typed named values. Key paths and value names compare
 * case-insensitively.
 */
class IRegistryStore
{
public:
    virtual ~IRegistryStore() = default;

    /** @return true when the key exists or has been created together with its missing parents */
    virtual bool CreateKey(RegistryRoot root, const QString& path) = 0;
    virtual bool KeyExists(RegistryRoot root, const QString& path) const = 0;
    /** @return the value, or nothing when the key or the value is missing */
    virtual std::optional<RegistryValue>
    ReadValue(RegistryRoot root, const QString& path, const QString& name) const = 0;
    /** @return false when the key does not exist or the value cannot be stored */
    virtual bool
    WriteValue(RegistryRoot root, const QString& path, const QString& name, const RegistryValue& value) = 0;
    /** @return false when the key or the value does not exist or cannot be removed */
    virtual bool DeleteValue(RegistryRoot root, const QString& path, const QString& name) = 0;
    /** @return the names of the direct sub-keys, or nothing when the key does not exist */
    virtual std::optional<QStringList> ListSubkeys(RegistryRoot root, const QString& path) const = 0;
};
