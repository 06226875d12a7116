#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

/**
 * A session D-Bus of a test's own: the session bus's rules without its service folders, so that
 * nothing is on it but what the test starts. Qt reads the session bus's address once, at its
 * first use: UseForThisProcess goes in the test's initMain, Start in initTestCase.
 */
class PrivateSessionBus final
{
public:
    /** Its socket, configuration and logs, for the whole process. */
    static TempDir& Folder()
    {
        static TempDir folder;
        return folder;
    }

    static void UseForThisProcess()
    {
        // The bus listens there from Start on; until then nothing uses it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket().toLocal8Bit());
    }

    /** Starts a peer so that it ends with this process, even a crashed one. */
    static void StartTied(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(program, arguments);
    }

    PrivateSessionBus() = default;
    ~PrivateSessionBus() { Stop(); }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /** @return its address once it listens; empty when it did not start (Log() says why) */
    QString Start()
    {
        const QString config = QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                                   .arg(socket());
        if (!Folder().write(QStringLiteral("bus.conf"), config.toUtf8())) {
            return {};
        }
        m_daemon.setStandardErrorFile(Folder().file(QStringLiteral("bus.log")));
        StartTied(m_daemon,
                  QStringLiteral("dbus-daemon"),
                  { QStringLiteral("--config-file=") + Folder().file(QStringLiteral("bus.conf")),
                    QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address") });
        // It prints its address once it listens.
        if (!m_daemon.waitForStarted(30000) || !m_daemon.waitForReadyRead(30000)) {
            return {};
        }
        return QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    void Stop()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }

    QString Log() const { return QString::fromUtf8(Folder().read(QStringLiteral("bus.log"))); }

private:
    static QString socket() { return Folder().file(QStringLiteral("bus")); }

    QProcess m_daemon;
};
