/*
 * Finds the configuration, has it vetted and starts OpenVPN on the resulting text through a
 * replaceable starter. Launch runs the steps in order and gives up at the first that fails; the
 * starter receives the vetted text, not the path of the file. The default starter, StartDetached,
 * puts that text into an anonymous memory file that becomes the new program's standard input.
 */
#include "openvpn/OpenVpnLauncher.h"

#include "app/Log.h"
#include "openvpn/OpenVpnConfigVetter.h"
#include "openvpn/OpenVpnFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <sys/mman.h>
#include <unistd.h>

// An empty start selects StartDetached; another one can take the call without starting a process.
OpenVpnLauncher::OpenVpnLauncher(QString workingFolder, Starter start, QString openVpn, QStringList elevation)
    : m_configFolder(QDir(workingFolder).filePath(QString::fromUtf16(OpenVpnFiles::ConfigFolder)))
    , m_start(start ? std::move(start) : StartDetached)
    , m_openVpn(std::move(openVpn))
    , m_elevation(std::move(elevation))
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

bool OpenVpnLauncher::StartDetached(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    const int memory = memfd_create("openvpn-config", MFD_CLOEXEC);
    if (memory < 0) {
        return false;
    }
    bool written = true;
    // write may take fewer bytes than offered, so done moves on by what was taken until all is in.
    // A count of zero or less ends the loop as a failure.
    for (qsizetype done = 0; written && done < input.size();) {
        const ssize_t count = write(memory, input.constData() + done, static_cast<size_t>(input.size() - done));
        written = count > 0;
        done += written ? count : 0;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Opened by name, from the start: the program reads its own copy of the whole text.
    process.setStandardInputFile(QStringLiteral("/proc/%1/fd/%2").arg(getpid()).arg(memory));
    // Nothing is started on a text that was written only in part.
    const bool started = written && process.startDetached();
    // The program has its own opening of the file by now, so this descriptor is no longer needed.
    close(memory);
    return started;
}

QString OpenVpnLauncher::ConfigFile() const
{
    const QStringList files = QDir(m_configFolder).entryList({ QStringLiteral("*.ovpn") }, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : QDir(m_configFolder).filePath(files.first());
}

bool OpenVpnLauncher::Launch(QString* refusal) const
{
    const QString config = ConfigFile();
    // When both are missing, the log names the configuration.
    if (config.isEmpty() || m_openVpn.isEmpty()) {
        LogInfo(QStringLiteral("OpenVPN not started: %1")
                    .arg(config.isEmpty() ? QStringLiteral("no configuration") : QStringLiteral("no openvpn program")));
        return false;
    }
    const OpenVpnConfigVetter::Result vetted = OpenVpnConfigVetter::Vet(config);
    if (!vetted.refusal.isEmpty()) {
        LogError(vetted.refusal);
        // Set only here: when Launch returns false for another cause, the caller's string stays as
        // it was.
        if (refusal) {
            *refusal = vetted.refusal;
        }
        return false;
    }
    if (!vetted.leftOut.isEmpty()) {
        LogInfo(QStringLiteral("OpenVPN: left out of the configuration: %1").arg(vetted.leftOut.join(u", ")));
    }
    // The script security given last wins over anything the text could still say.
    const QStringList openVpn { m_openVpn,
                                QStringLiteral("--config"),
                                QStringLiteral("stdin"),
                                QStringLiteral("--script-security"),
                                QStringLiteral("1") };
    // The first element of the elevation is the program to start, and the rest goes before
    // OpenVPN's command line. With the default, the program is "pkexec" and its arguments begin
    // with OpenVPN's path, then "--config" and "stdin".
    return m_start(m_elevation.value(0), m_elevation.mid(1) + openVpn, vetted.text);
}
