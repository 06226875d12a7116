#pragma once

#include "platform/IRegistryStore.h"

#include <QJsonObject>

#include <optional>

/**
 * The registry of this user as a JSON file under $XDG_CONFIG_HOME/sarvelo-vezedevu/.
 * The values of the current user's Run key are XDG autostart entries instead, so that an
 * autorun value really starts the program at login.
 */
class LinuxRegistryStore final : public IRegistryStore
{
public:
    /** @param configHome the folder that stands for $XDG_CONFIG_HOME */
    explicit LinuxRegistryStore(QString configHome);
    static QString DefaultConfigHome();

    bool CreateKey(RegistryRoot root, const QString& path) override;
    bool KeyExists(RegistryRoot root, const QString& path) const override;
    std::optional<RegistryValue> ReadValue(RegistryRoot root, const QString& path, const QString& name) const override;
    bool WriteValue(RegistryRoot root, const QString& path, const QString& name, const RegistryValue& value) override;
    bool DeleteValue(RegistryRoot root, const QString& path, const QString& name) override;
    std::optional<QStringList> ListSubkeys(RegistryRoot root, const QString& path) const override;

    QString StoreFile() const;
    QString AutostartFile(const QString& valueName) const;

private:
    bool isRunKey(RegistryRoot root, const QString& path) const;
    std::optional<QJsonObject> load() const;
    bool save(const QJsonObject& document) const;

    std::optional<RegistryValue> readRunValue(const QString& name) const;
    bool writeRunValue(const QString& name, const RegistryValue& value);
    bool deleteRunValue(const QString& name);

    QString m_configHome;
};
