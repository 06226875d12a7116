#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

/**
 * Starts the system's OpenVPN client on the configuration the exchanges keep up to date, with
 * administrator rights, which it needs and asks for through pkexec. The configuration is vetted
 * first (OpenVpnConfigVetter) and handed over on OpenVPN's standard input, so that OpenVPN reads
 * nothing from the user's folders. It then runs on its own.
 */
class OpenVpnLauncher final
{
public:
    /** Starts a program without waiting for it, input on its standard input. @return whether it started */
    using Starter = std::function<bool(const QString& program, const QStringList& arguments, const QByteArray& input)>;

    /**
     * @param openVpn the OpenVPN program; FindOpenVpn() by default
     * @param elevation the program and arguments that run OpenVPN as root
     */
    explicit OpenVpnLauncher(QString workingFolder,
                             Starter start = {},
                             QString openVpn = FindOpenVpn(),
                             QStringList elevation = DefaultElevation());

    /** pkexec, which asks the user for the administrator's consent. */
    static QStringList DefaultElevation() { return { QStringLiteral("pkexec") }; }
    /** The system's openvpn, found also outside an ordinary user's search path; empty when none. */
    static QString FindOpenVpn();
    /** Starts a program detached, input on its standard input through a file in memory. */
    static bool StartDetached(const QString& program, const QStringList& arguments, const QByteArray& input);

    /**
     * @param refusal set to a sentence for the user when the configuration was refused
     * @return false when there is no configuration or no OpenVPN, it was refused, or the start failed
     */
    bool Launch(QString* refusal = nullptr) const;
    /** The configuration it starts: the first "*.ovpn" of the configuration folder by name; empty when none. */
    QString ConfigFile() const;

private:
    QString m_configFolder;
    Starter m_start;
    QString m_openVpn;
    QStringList m_elevation;
};
