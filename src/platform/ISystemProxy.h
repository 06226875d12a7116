#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

/** The user's proxy settings as the per-user system settings hold them, for the LAN or one dial-up connection. */
struct SystemProxyValue {
    // The WinINet per-connection flags, which every platform maps its own modes onto.
    static constexpr uint32_t Direct = 1;
    static constexpr uint32_t Proxy = 2;
    static constexpr uint32_t AutoProxyUrl = 4;
    static constexpr uint32_t AutoDetect = 8;

    uint32_t flags = Direct;
    /** "host:port", or per protocol "http=h:p;https=h2:p2"; empty gives the system's default. */
    QString server;
    /** Entries separated by ";", "<local>" for local names; empty gives the system's default. */
    QString bypass;
    /**
     * What the platform needs to give back what the fields cannot express (such as a second desktop's
     * own settings). Opaque: kept with the fields and handed back unchanged; empty when the fields say it all.
     */
    QString native;

    bool operator==(const SystemProxyValue&) const = default;
};

/** The per-user proxy settings that the browsers follow. */
class ISystemProxy
{
public:
    virtual ~ISystemProxy() = default;

    /** @param connection empty for the LAN, else a dial-up connection's name
     *  @return nothing when the settings cannot be queried */
    virtual std::optional<SystemProxyValue> Read(const QString& connection) = 0;
    /** A value with the native state of an earlier Read gives back exactly what that Read saw. */
    virtual bool Write(const QString& connection, const SystemProxyValue& value) = 0;
    /** Why a Write would not reach the browsers now, although it might seem to succeed; empty when it would. */
    virtual QString WriteObstacle() = 0;
    /** Tells running programs that the settings changed. */
    virtual bool NotifySettingsChanged() = 0;
    /** Makes running programs read the settings again. */
    virtual bool Refresh() = 0;
    /** @return nothing when not connected; else the connection's name and whether it is the LAN */
    virtual std::optional<std::pair<QString, bool>> ActiveConnection() = 0;
    /** The system's error code of the last failure. */
    virtual int LastError() const = 0;
};
