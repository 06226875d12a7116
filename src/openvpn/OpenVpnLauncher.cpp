#include "openvpn/OpenVpnLauncher.h"

#include "app/Log.h"
#include "openvpn/OpenVpnFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

OpenVpnLauncher::OpenVpnLauncher(QString workingFolder, Starter start, QString openVpn)
    : m_configFolder(QDir(workingFolder).filePath(QString::fromUtf16(OpenVpnFiles::ConfigFolder)))
    , m_start(start ? std::move(start)
                    : [](const QString& program,
                         const QStringList& arguments) { return QProcess::startDetached(program, arguments); })
    , m_openVpn(std::move(openVpn))
{
}

QString OpenVpnLauncher::FindOpenVpn()
{
    // pkexec wants the program's full path.
    return QStandardPaths::findExecutable(QStringLiteral("openvpn"),
                                          { QStringLiteral("/usr/sbin"),
                                            QStringLiteral("/usr/local/sbin"),
                                            QStringLiteral("/sbin"),
                                            QStringLiteral("/usr/bin") });
}

QString OpenVpnLauncher::ConfigFile() const
{
    const QStringList files = QDir(m_configFolder).entryList({ QStringLiteral("*.ovpn") }, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : QDir(m_configFolder).filePath(files.first());
}

bool OpenVpnLauncher::Launch() const
{
    const QString config = ConfigFile();
    if (config.isEmpty() || m_openVpn.isEmpty()) {
        LogInfo(QStringLiteral("OpenVPN not started: %1")
                    .arg(config.isEmpty() ? QStringLiteral("no configuration") : QStringLiteral("no openvpn program")));
        return false;
    }
    return m_start(QStringLiteral("pkexec"),
                   { m_openVpn, QStringLiteral("--cd"), m_configFolder, QStringLiteral("--config"), config });
}
