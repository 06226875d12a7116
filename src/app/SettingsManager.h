#pragma once

#include "app/SecretScrambler.h"
#include "app/SettingsRecords.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class IRegistryStore;

/** What the program knows about itself and hands to the settings store. */
struct ProgramInfo {
    QString executablePath;
    QString versionText;
    int32_t buildNumber = 0;
};

/**
 * Every persistent setting of the program, held in memory as plain fields and kept in
 * "settings.ini" in the working folder. Read once at start, written once at exit.
 */
class SettingsManager final
{
public:
    enum class Kind {
        Flag, // 0 or 1 in the file
        Number, // signed 32-bit
        Port, // unsigned 16-bit
        Seconds, // held 64-bit, stored as its signed 32-bit low part
        Text,
        Secret, // text, scrambled in the file
    };

    using Field = std::variant<bool SettingsManager::*,
                               ProxyMode SettingsManager::*,
                               int32_t SettingsManager::*,
                               uint16_t SettingsManager::*,
                               int64_t SettingsManager::*,
                               QString SettingsManager::*>;

    struct Key {
        const char16_t* section;
        const char16_t* name;
        Kind kind;
        Field field;
    };

    static constexpr const char16_t* FileName = u"settings.ini";
    static constexpr const char16_t* AutoRunValueName = u"Sarvelo";
    static constexpr const char16_t* RunKeyPath = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

    SettingsManager(QString workingFolder, SecretScrambler scrambler, IRegistryStore& registry, ProgramInfo program);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    void Load();
    /**
     * Writes the whole file atomically. A text that holds control characters is never written:
     * the file keeps that key's earlier value. @return false when it could not be written
     */
    bool Save();

    InternalProxyInfo GetInternalProxy() const;
    /** @return false, changing nothing, when a text holds control characters */
    bool SetInternalProxy(const InternalProxyInfo& info);
    /** The account and the internal proxy it is reached through, as the login form took them. */
    bool SetAccount(const QString& user, const QString& secret, const InternalProxyInfo& proxy);
    LastProxyInfo GetLastProxy() const;
    /** @return false, changing nothing, when a text holds control characters */
    bool SetLastProxy(const LastProxyInfo& info);
    bool SetAutoRun(bool on);

    /** Every key in the order in which it is written. */
    static const std::vector<Key>& Keys();
    static const Key* FindKey(QStringView name);
    QString ValueText(const Key& key) const;
    /** @return an error text, or nothing when the value was taken */
    std::optional<QString> SetValueText(const Key& key, const QString& text);

    QString FilePath() const;

    // section main
    int32_t localPort = 8080;
    bool autoRun = false;
    bool checkUpdates = true;
    int64_t statsRemindTime = 0;
    int64_t statsTotalTime = 0;
    bool setIeProxy = true;
    bool setFfProxy = false;
    bool askOnExit = true;
    bool hideToTray = false;
    bool askMinimize = true;
    int32_t switchTimer = 0;
    ProxyMode proxyMode = ProxyMode::Tunnel;
    bool logExtended = false;
    bool useLocalProxy = false;
    bool setDialupProxy = true;
    bool useAlternativeSshPort = false;
    // section last_proxy
    QString lastProxyDestIp;
    QString lastRemoteIp;
    uint16_t lastProxyPort = 0;
    uint16_t sshPort = 0;
    QString lastProxyCountry;
    // section user
    QString username;
    QString password;
    // section internal_proxy
    int32_t proxyType = 0;
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    QString proxyPass;
    // not stored: the program's own version, for the update check
    QString versionText;
    int32_t buildNumber = 0;

private:
    struct Ini;

    const QString m_workingFolder;
    const SecretScrambler m_scrambler;
    IRegistryStore& m_registry;
    const ProgramInfo m_program;
    std::unique_ptr<Ini> m_ini;
    bool m_fileUnread = false; // too large to read: it is kept as it is
};
