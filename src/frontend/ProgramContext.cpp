/*
 * Sets up the state shared by the front ends in a fixed order: AddOptions before parsing, Open on
 * the parsed options, then LoadSettings. Open settles the folders, reads the deployment and starts
 * the log; LoadSettings relies on the deployment's scramble key and on that log. The destructor
 * detaches the log from the process.
 */
#include "frontend/ProgramContext.h"

#include "app/AppPaths.h"
#include "app/Version.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString DataDirOption = QStringLiteral("data-dir");
const QString DeploymentOption = QStringLiteral("deployment");

} // namespace

void ProgramContext::AddOptions(QCommandLineParser& parser)
{
    parser.addOption(
        { DataDirOption,
          QStringLiteral("The working folder: settings, log, keys (default: the program folder, or "
                         "$XDG_DATA_HOME/sarvelo-vezedevu when that is not writable or is an installed copy's)."),
          QStringLiteral("DIR") });
    parser.addOption(
        { DeploymentOption,
          QStringLiteral("The deployment configuration (default: deployment.ini beside the program, "
                         "else %1).")
              .arg(QDir(AppPaths::SystemConfigFolder()).filePath(QString::fromUtf16(DeploymentConfig::FileName))),
          QStringLiteral("FILE") });
}

ProgramContext::~ProgramContext()
{
    // The members are destroyed after this body, so the process-wide pointer is cleared while the
    // log still exists.
    Log::SetProcess(nullptr);
}

bool ProgramContext::Open(const QCommandLineParser& parser, QString* error)
{
    programFolder = AppPaths::ProgramFolder();
    workingFolderGiven = parser.isSet(DataDirOption);
    // Made absolute, so that a relative DIR keeps its meaning if the current directory changes
    // later.
    workingFolder = workingFolderGiven ? QDir(parser.value(DataDirOption)).absolutePath()
                                       : AppPaths::DefaultWorkingFolder(programFolder);
    // Comes before the log, whose file lies in this folder. mkpath also succeeds when the folder
    // is already there.
    if (!QDir().mkpath(workingFolder)) {
        *error = QStringLiteral("Cannot create the working folder ") + workingFolder;
        return false;
    }

    const bool deploymentGiven = parser.isSet(DeploymentOption);
    const QString deploymentFile =
        deploymentGiven ? parser.value(DeploymentOption) : AppPaths::DeploymentFile(programFolder);
    // Load is told whether the user named the file or the default was taken. On failure Open
    // returns with log still null.
    const auto loaded = DeploymentConfig::Load(deploymentFile, deploymentGiven, error);
    if (!loaded) {
        return false;
    }
    deployment = *loaded;

    log =
        std::make_unique<Log>(QDir(workingFolder).filePath(QStringLiteral("SarveloLog.txt")), false, Log::DefaultMask);
    log->Open();
    Log::SetProcess(log.get());
    LogInfo(QStringLiteral("Command line: ") + QCoreApplication::arguments().join(QLatin1Char(' ')));
    return true;
}

void ProgramContext::LoadSettings()
{
    // The autorun entry starts the program with windows, which lives beside every front end.
    const ProgramInfo program { QDir(programFolder).filePath(QString::fromUtf16(GuiProgramName)),
                                QStringLiteral(SVO_FILE_VERSION),
                                QStringLiteral(SVO_PRIVATE_BUILD).toInt() };
    // workingFolder is read only now, so a folder moved after Open decides where the settings are.
    settings =
        std::make_unique<SettingsManager>(workingFolder, SecretScrambler(deployment.scrambleKey), registry, program);
    settings->Load();
    if (settings->logExtended) {
        // Until this point the log runs with the default mask set in Open, so earlier messages are
        // filtered by that.
        log->SetLevelMask(Log::AllLevels);
    }
}
