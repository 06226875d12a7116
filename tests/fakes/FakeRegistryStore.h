/*
 * Declares a registry held in memory, where keys and value names match regardless of case.
 */
#pragma once

#include "platform/IRegistryStore.h"

#include <map>

/** An in-memory registry. */
class FakeRegistryStore final : public IRegistryStore
{
public:
    bool CreateKey(RegistryRoot root, const QString& path) override;
    bool KeyExists(RegistryRoot root, const QString& path) const override;
    std::optional<RegistryValue> ReadValue(RegistryRoot root, const QString& path, const QString& name) const override;
    bool WriteValue(RegistryRoot root, const QString& path, const QString& name, const RegistryValue& value) override;
    bool DeleteValue(RegistryRoot root, const QString& path, const QString& name) override;
    std::optional<QStringList> ListSubkeys(RegistryRoot root, const QString& path) const override;

    // While set, CreateKey refuses even a key that exists; the other operations go on as before.
    bool failCreate = false;

private:
    struct Key {
        QString spelling;
        std::map<QString, std::pair<QString, RegistryValue>> values; // folded name -> (spelling, value)
    };
    using KeyId = std::pair<RegistryRoot, QString>; // folded path

    // Gives the form used for lookup, or nullopt for a path that can name no key.
    static std::optional<QString> fold(const QString& path);
    // The pointer leads into m_keys and survives later insertions, as map nodes do not move.
    const Key* find(RegistryRoot root, const QString& path) const;

    std::map<KeyId, Key> m_keys;
};
