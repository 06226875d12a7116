/*
 * Reads the command line one parameter at a time, with m_updated carrying state from one to the
 * next: after "Updated", the next parameter is taken as a process id.
 */
#include "app/StartupOptions.h"

#include "app/IntegerText.h"
#include "platform/IProcesses.h"

#include <QDir>
#include <QFile>

StartupOptions::StartupOptions(IProcesses& processes, QString workingFolder)
    : m_processes(processes)
    , m_workingFolder(std::move(workingFolder))
{
}

void StartupOptions::ParseCommandLine(const QStringList& parameters)
{
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        QString parameter = parameters[i];
        const bool isFlag = parameter.startsWith(QLatin1Char('-')) || parameter.startsWith(QLatin1Char('/'));
        if (isFlag) {
            parameter.remove(0, 1);
        }
        ParseParam(parameter, isFlag, i + 1 == parameters.size());
    }
}

void StartupOptions::ParseParam(const QString& parameter, bool /*isFlag*/, bool /*isLast*/)
{
    // Tested before the names, since the parameter belongs to the previous one: for "-Updated
    // 1234", the second call waits for process 1234, deletes the updater and clears the flag.
    if (m_updated) {
        // The updater hands over its process id: let it finish before removing it.
        m_processes.WaitForExit(LeadingInt(parameter));
        QFile::remove(QDir(m_workingFolder).filePath(QString::fromUtf16(UpdaterFileName)));
        m_updated = false;
    }
    if (parameter == QLatin1String("AutoStart")) {
        m_autoStart = true;
        return;
    }
    m_updated = parameter == QLatin1String("Updated");
}
