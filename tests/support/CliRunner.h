#pragma once

#include "TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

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

    /** Starts it and returns at once. */
    void Start(QProcess& cli, const QStringList& arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        // The proxy settings it changes are a file of its own, never this machine's.
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        environment.insert(QStringLiteral("HOME"), m_config.path());
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(SVO_CLI), QStringList { QStringLiteral("--data-dir"), m_data.path() } + arguments);
        cli.waitForStarted();
    }

    const TempDir& Data() const { return m_data; }
    const TempDir& Config() const { return m_config; }

private:
    TempDir m_data;
    TempDir m_config;
};
