#pragma once

#include "platform/IRegistryStore.h"

#include <QString>
#include <QStringList>

#include <cstdint>

/**
 * Registry access as every part of the program does it: a root, a current key path, and
 * value operations that each open the key, do one thing and close it again.
 */
class Registry final
{
public:
    static constexpr qsizetype MaxTextLength = 254;

    explicit Registry(IRegistryStore& store);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    /** Accepts only the current user, the local machine and the users roots. */
    bool SelectRoot(RegistryRoot root);
    void SetRoot(RegistryRoot root);
    bool SetKey(const QString& keyPath, bool mayCreate);
    QString CurrentKey() const;

    QString ReadText(const QString& valueName, const QString& defaultText) const;
    uint32_t ReadNumber(const QString& valueName, uint32_t defaultNumber) const;
    bool WriteText(const QString& valueName, const QString& text);
    bool RemoveValue(const QString& valueName);
    uint32_t ValueKind(const QString& valueName) const;
    bool ListSubkeys(QStringList& names) const;

private:
    IRegistryStore& m_store;
    RegistryRoot m_root = RegistryRoot::CurrentUser;
    QString m_keyPath;
};
