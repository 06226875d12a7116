/*
 * Implements the registry on one sorted map, keyed by root and case-folded path, in which every
 * parent of a key is an entry of its own. Reading, writing, deleting and listing all go through
 * find, so paths that differ only in case or trailing backslashes reach the same key. A value can
 * be written only to an existing key, so CreateKey has to come first.
 */
#include "fakes/FakeRegistryStore.h"

std::optional<QString> FakeRegistryStore::fold(const QString& path)
{
    QString trimmed = path;
    while (trimmed.endsWith(QLatin1Char('\\'))) {
        trimmed.chop(1);
    }
    // Rejects paths with an empty component: "Soft\App\" folds to "soft\app", but "\Soft" gives
    // nullopt.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('\\')) || trimmed.contains(QStringLiteral("\\\\"))) {
        return std::nullopt;
    }
    return trimmed.toCaseFolded();
}

const FakeRegistryStore::Key* FakeRegistryStore::find(RegistryRoot root, const QString& path) const
{
    const auto folded = fold(path);
    if (!folded) {
        return nullptr;
    }
    const auto it = m_keys.find({ root, *folded });
    return it == m_keys.end() ? nullptr : &it->second;
}

bool FakeRegistryStore::CreateKey(RegistryRoot root, const QString& path)
{
    if (failCreate || !fold(path)) {
        return false;
    }
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString prefix;
    // "A\B\C" adds A, A\B and A\B\C in turn. try_emplace leaves a key that exists as it is, so
    // creating it again loses neither its values nor its first spelling.
    for (const QString& part : parts) {
        prefix += (prefix.isEmpty() ? QString() : QStringLiteral("\\")) + part;
        m_keys.try_emplace({ root, prefix.toCaseFolded() }, Key { prefix, {} });
    }
    return true;
}

bool FakeRegistryStore::KeyExists(RegistryRoot root, const QString& path) const
{
    return find(root, path) != nullptr;
}

std::optional<RegistryValue>
FakeRegistryStore::ReadValue(RegistryRoot root, const QString& path, const QString& name) const
{
    const Key* key = find(root, path);
    if (!key) {
        return std::nullopt;
    }
    const auto it = key->values.find(name.toCaseFolded());
    return it == key->values.end() ? std::nullopt : std::optional(it->second.second);
}

bool FakeRegistryStore::WriteValue(RegistryRoot root,
                                   const QString& path,
                                   const QString& name,
                                   const RegistryValue& value)
{
    // The cast is sound because this method is not const, so the key found lies in a map that may
    // be changed.
    auto* key = const_cast<Key*>(find(root, path));
    if (!key) {
        return false;
    }
    // An existing name keeps its first spelling; only the value is replaced.
    auto [it, inserted] = key->values.try_emplace(name.toCaseFolded(), name, value);
    if (!inserted) {
        it->second.second = value;
    }
    return true;
}

bool FakeRegistryStore::DeleteValue(RegistryRoot root, const QString& path, const QString& name)
{
    auto* key = const_cast<Key*>(find(root, path));
    return key && key->values.erase(name.toCaseFolded()) == 1;
}

std::optional<QStringList> FakeRegistryStore::ListSubkeys(RegistryRoot root, const QString& path) const
{
    const Key* key = find(root, path);
    if (!key) {
        return std::nullopt;
    }
    const QString prefix = key->spelling.toCaseFolded() + QLatin1Char('\\');
    QStringList names;
    for (const auto& [id, child] : m_keys) {
        // Only direct children count: under "a\" the entry "a\b" is listed, while "a\b\c" still
        // has a backslash after the prefix and is skipped.
        if (id.first == root && id.second.startsWith(prefix)
            && !id.second.mid(prefix.size()).contains(QLatin1Char('\\'))) {
            names.append(child.spelling.mid(prefix.size()));
        }
    }
    return names;
}
