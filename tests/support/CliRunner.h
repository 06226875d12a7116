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
    CliResult Run(QStringList arguments, int timeoutMilliseconds = 120000) const
    {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        cli.setProcessEnvironment(environment);
        arguments = QStringList { QStringLiteral("--data-dir"), m_data.path() } + arguments;
        cli.start(QStringLiteral(SVO_CLI), arguments);
        cli.waitForFinished(timeoutMilliseconds);
        return { cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
                 QString::fromUtf8(cli.readAllStandardOutput()),
                 QString::fromUtf8(cli.readAllStandardError()) };
    }

    const TempDir& Data() const { return m_data; }
    const TempDir& Config() const { return m_config; }

private:
    TempDir m_data;
    TempDir m_config;
};
