#pragma once

#include "app/DeploymentConfig.h"
#include "app/Log.h"
#include "app/SettingsManager.h"
#include "openvpn/OpenVpnLauncher.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxRegistryStore.h"
#include "platform/linux/LinuxUrlOpener.h"
#include "platform/linux/SystemClock.h"
#include "proxy/ILocalProxy.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <memory>

/**
 * What every front end works with: the folders, the deployment, the log, the settings and the
 * operating system's facilities. Opened in two steps, so that a front end can still move the
 * working folder (after a start by the autorun entry) before the settings are read.
 */
class ProgramContext
{
public:
    static constexpr const char16_t* GuiProgramName = u"sarvelo";

    /** --data-dir and --deployment. */
    static void AddOptions(QCommandLineParser& parser);

    ProgramContext() = default;
    virtual ~ProgramContext();
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    /**
     * The working folder, the deployment and the log, which also gets the command line.
     * @return false after an error, described in error
     */
    bool Open(const QCommandLineParser& parser, QString* error);
    /** Reads "settings.ini" in the working folder; the extended log follows its setting. */
    void LoadSettings();

    QString programFolder;
    QString workingFolder;
    bool workingFolderGiven = false; // by --data-dir
    // Where the local proxy listens; a test that runs beside the programs moves it.
    uint16_t localProxyPort = ILocalProxy::DefaultListenPort;
    // What runs OpenVPN as root; a test puts a recorder of its own in its place.
    QStringList openVpnElevation = OpenVpnLauncher::DefaultElevation();
    DeploymentConfig deployment;
    LinuxRegistryStore registry { LinuxRegistryStore::DefaultConfigHome() };
    LinuxProcesses processes;
    SystemClock clock;
    LinuxUrlOpener urlOpener;
    std::unique_ptr<Log> log;
    std::unique_ptr<SettingsManager> settings;
};
