#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/**
 * Starts the system's OpenVPN client on the configuration the exchanges keep up to date, with
 * administrator rights, which it needs and asks for through pkexec. It then runs on its own.
 */
class OpenVpnLauncher final
{
public:
    /** Starts a program without waiting for it. @return whether it started */
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;

    /** @param openVpn the OpenVPN program; FindOpenVpn() by default */
    explicit OpenVpnLauncher(QString workingFolder, Starter start = {}, QString openVpn = FindOpenVpn());

    /** The system's openvpn, found also outside an ordinary user's search path; empty when none. */
    static QString FindOpenVpn();

    /** @return false when there is no configuration or no OpenVPN, or the start failed */
    bool Launch() const;
    /** The configuration it starts: the first "*.ovpn" of the configuration folder by name; empty when none. */
    QString ConfigFile() const;

private:
    QString m_configFolder;
    Starter m_start;
    QString m_openVpn;
};
