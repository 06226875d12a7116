#pragma once

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <utility>
#include <vector>

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

/** Runs sarvelo-cli on a data folder and a configuration home of its own. */
class CliRunner
{
public:
    CliResult Run(const QStringList& arguments, int timeoutMilliseconds = 120000) const
    {
        QProcess cli;
        Start(cli, arguments);
        cli.waitForFinished(timeoutMilliseconds);
        return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                 QString::fromUtf8(cli.readAllStandardOutput()),
                 QString::fromUtf8(cli.readAllStandardError()) };
    }

    /**
     * Starts it and returns at once.
     * @param changes variables to set, or to remove where the value is empty
     */
    void Start(QProcess& cli,
               const QStringList& arguments,
               const std::vector<std::pair<QString, QString>>& changes = {}) const
    {
        StartProgram(cli, QStringLiteral(SVO_CLI), arguments, changes);
    }

    /** Starts another of our programs on the same folders, the same way. */
    void StartProgram(QProcess& process,
                      const QString& program,
                      const QStringList& arguments,
                      const std::vector<std::pair<QString, QString>>& changes = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        // The proxy settings it changes are a file of its own, never this machine's.
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        environment.insert(QStringLiteral("HOME"), m_config.path());
        // Where it meets its Firefox host: the test's, never the session's.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeFolder());
        for (const auto& [name, value] : changes) {
            if (value.isEmpty()) {
                environment.remove(name);
            } else {
                environment.insert(name, value);
            }
        }
        process.setProcessEnvironment(environment);
        process.start(program, QStringList { QStringLiteral("--data-dir"), m_data.path() } + arguments);
        process.waitForStarted();
    }

    /** Reads a running client's output until it holds text. @return false when it never came */
    static bool WaitForOutput(QProcess& cli, const QString& text, QString& output, int timeoutMilliseconds = 90000)
    {
        WaitUntil(
            [&] {
                output += QString::fromUtf8(cli.readAllStandardOutput());
                return output.contains(text) || cli.state() != QProcess::Running;
            },
            std::chrono::milliseconds(timeoutMilliseconds));
        output += QString::fromUtf8(cli.readAllStandardOutput());
        return output.contains(text);
    }

    /**
     * A request through the local proxy (curl); its answer, then a line "status CODE". The limit is
     * generous: the local proxy runs at the lowest priority, which a busy machine serves last.
     */
    static QString ThroughTheLocalProxy(const QString& url, const QStringList& headers = {})
    {
        QStringList arguments { QStringLiteral("-sS"),
                                QStringLiteral("--max-time"),
                                QStringLiteral("90"),
                                QStringLiteral("-x"),
                                QStringLiteral("127.0.0.1:8318"),
                                QStringLiteral("-w"),
                                QStringLiteral("\nstatus %{http_code}") };
        for (const QString& header : headers) {
            arguments << QStringLiteral("-H") << header;
        }
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments << url);
        curl.waitForFinished(120000);
        return QString::fromUtf8(curl.readAllStandardOutput());
    }

    /** The gsettings tool on the programs' settings. */
    QString Gsettings(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("gsettings"), arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    /** The system proxy in those settings, as "'mode' 'host':port". */
    QString SystemProxy() const
    {
        return Gsettings({ "get", "org.gnome.system.proxy", "mode" }) + QLatin1Char(' ')
               + Gsettings({ "get", "org.gnome.system.proxy.http", "host" }) + QLatin1Char(':')
               + Gsettings({ "get", "org.gnome.system.proxy.http", "port" });
    }

    const TempDir& Data() const { return m_data; }
    const TempDir& Config() const { return m_config; }
    /** The runtime folder of the programs it starts, only the user's, as a session's is. */
    QString RuntimeFolder() const
    {
        const QString folder = m_config.file(QStringLiteral("run"));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return folder;
    }

private:
    TempDir m_data;
    TempDir m_config;
};
