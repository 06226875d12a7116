#pragma once

#include <QString>
#include <QStringList>

class IProcesses;

/**
 * The program's own command-line parameters: "AutoStart" (started by the autorun entry) and
 * "Updated" followed by the id of the updater process, which is waited for and then deleted.
 */
class StartupOptions final
{
public:
    static constexpr const char16_t* UpdaterFileName = u"Updater.exe";

    StartupOptions(IProcesses& processes, QString workingFolder);

    /** Parses every parameter, with a leading "-" or "/" removed. */
    void ParseCommandLine(const QStringList& parameters);
    void ParseParam(const QString& parameter, bool isFlag, bool isLast);

    bool AutoStart() const { return m_autoStart; }
    bool Updated() const { return m_updated; }

private:
    IProcesses& m_processes;
    const QString m_workingFolder;
    bool m_autoStart = false;
    bool m_updated = false;
};
