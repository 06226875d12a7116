#pragma once

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <optional>
#include <vector>

/**
 * A bus of its own standing in for the system bus (dbus-daemon with the session bus's rules, on a
 * socket in a temporary folder) and, once asked, python3-dbusmock's logind on it. Both end with this.
 */
class LogindMock final
{
public:
    struct Inhibitor {
        QString what;
        QString who;
        QString why;
        QString mode;
    };

    LogindMock()
        : m_connectionName(QStringLiteral("svo-test-logind-%1").arg(++s_instances))
    {
        m_bus.setStandardErrorFile(m_dir.file(QStringLiteral("bus.log")));
        m_bus.start(QStringLiteral("dbus-daemon"),
                    { QStringLiteral("--session"),
                      QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"),
                      QStringLiteral("--address=unix:path=") + m_dir.file(QStringLiteral("system_bus_socket")),
                      QStringLiteral("--print-address") });
        // It prints its address once it listens.
        if (m_bus.waitForStarted(10000) && m_bus.waitForReadyRead(10000)) {
            m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
            m_connection = QDBusConnection::connectToBus(m_address, m_connectionName);
        }
    }

    ~LogindMock()
    {
        StopLogind();
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_bus.terminate();
        m_bus.waitForFinished(10000);
    }

    LogindMock(const LogindMock&) = delete;
    LogindMock& operator=(const LogindMock&) = delete;

    /** What DBUS_SYSTEM_BUS_ADDRESS is to be for a program on this bus; empty when it did not start. */
    QString Address() const { return m_address; }
    bool IsUp() const { return m_connection.isConnected(); }

    /** Starts the mock and waits until it owns logind's name. */
    bool StartLogind()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_logind.setProcessEnvironment(environment);
        // It reports every call: a file, not a pipe nobody reads.
        m_logind.setStandardOutputFile(m_dir.file(QStringLiteral("logind.log")), QIODevice::Append);
        m_logind.setStandardErrorFile(m_dir.file(QStringLiteral("logind.log")), QIODevice::Append);
        m_logind.start(QStringLiteral("/usr/bin/python3"),
                       { QStringLiteral("-m"),
                         QStringLiteral("dbusmock"),
                         QStringLiteral("--system"),
                         QStringLiteral("--template"),
                         QStringLiteral("logind") });
        return m_logind.waitForStarted(10000) && WaitUntil([this] { return logindOwned(); }, std::chrono::seconds(30));
    }

    void StopLogind()
    {
        if (m_logind.state() != QProcess::NotRunning) {
            m_logind.terminate();
            m_logind.waitForFinished(10000);
        }
    }

    /** What the mock wrote, for a failure's message. */
    QString LogindOutput() const { return QString::fromUtf8(m_dir.read(QStringLiteral("logind.log"))); }

    /** Sends PrepareForSleep(start) from logind, as it does before a sleep (true) and after it (false). */
    bool EmitPrepareForSleep(bool start)
    {
        QDBusMessage call = logindCall(QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        call << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
             << QStringLiteral("b") << QVariant(QVariantList { QVariant(start) });
        return m_connection.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    /** The inhibitors logind holds now; nothing when it could not be asked. */
    std::optional<std::vector<Inhibitor>> Inhibitors() const
    {
        const QDBusMessage reply = m_connection.call(
            logindCall(QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")),
            QDBus::Block,
            10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        std::vector<Inhibitor> result;
        list.beginArray();
        while (!list.atEnd()) {
            Inhibitor inhibitor;
            uint uid = 0;
            uint pid = 0;
            list.beginStructure();
            list >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> uid >> pid;
            list.endStructure();
            result.push_back(inhibitor);
        }
        list.endArray();
        return result;
    }

    /** Runs this thread's events until logind holds count inhibitors. */
    bool WaitForInhibitors(size_t count, int timeoutMilliseconds = 10000) const
    {
        return WaitUntil(
            [&] {
                const auto inhibitors = Inhibitors();
                return inhibitors && inhibitors->size() == count;
            },
            std::chrono::milliseconds(timeoutMilliseconds));
    }

private:
    static QDBusMessage logindCall(const QString& interface, const QString& method)
    {
        return QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"), interface, method);
    }

    bool logindOwned() const
    {
        return m_connection.isConnected() && m_logind.state() == QProcess::Running
               && m_connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value();
    }

    static inline int s_instances = 0;
    const QString m_connectionName;
    TempDir m_dir;
    QProcess m_bus;
    QProcess m_logind;
    QString m_address;
    QDBusConnection m_connection { QString() };
};
