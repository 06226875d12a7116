#pragma once

#include "app/DeploymentConfig.h"
#include "app/Log.h"
#include "app/SettingsManager.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxRegistryStore.h"
#include "platform/linux/LinuxUrlOpener.h"
#include "platform/linux/SystemClock.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <memory>

/** Exit codes of the command-line front end. */
enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2,
};

/** What every command works with: the folders, the deployment, the log and the settings. */
class CliContext final
{
public:
    static void AddOptions(QCommandLineParser& parser);
    /** @return nothing after an error, which has been written to err */
    static std::unique_ptr<CliContext> Create(const QCommandLineParser& parser, QTextStream& err);

    QString programFolder;
    QString workingFolder;
    DeploymentConfig deployment;
    LinuxRegistryStore registry { LinuxRegistryStore::DefaultConfigHome() };
    LinuxProcesses processes;
    SystemClock clock;
    LinuxUrlOpener urlOpener;
    std::unique_ptr<Log> log;
    std::unique_ptr<SettingsManager> settings;
    QTextStream out { stdout };
    QTextStream err { stderr };

    ~CliContext();

private:
    CliContext() = default;
};
