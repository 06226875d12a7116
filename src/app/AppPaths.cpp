/*
 * Works out the folders and files the program runs with, from the executable's place, paths fixed
 * at build time, the environment and the autorun entry. The overloads with fewer arguments fill in
 * the missing one and pass it on, so the choice itself is made in the longer ones. No state is
 * kept and no folder is created here.
 */
#include "app/AppPaths.h"

#include "app/DeploymentConfig.h"
#include "app/Log.h"
#include "app/Registry.h"
#include "app/SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString AppPaths::ProgramFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

QString AppPaths::InstalledProgramFolder()
{
    return QStringLiteral(SVO_INSTALLED_PROGRAM_FOLDER);
}

QString AppPaths::SystemConfigFolder()
{
    return QStringLiteral(SVO_SYSTEM_CONFIG_FOLDER);
}

QString AppPaths::DefaultWorkingFolder(const QString& programFolder, bool programFolderWritable)
{
    if (programFolderWritable) {
        return programFolder;
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable and an empty one read alike, and both fall back to the folder under the
    // home directory.
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/sarvelo-vezedevu");
}

QString AppPaths::DefaultWorkingFolder(const QString& programFolder)
{
    // Root may write to /usr/bin, but an installed copy must not leave its files there.
    const bool installed = QDir::cleanPath(programFolder) == InstalledProgramFolder();
    return DefaultWorkingFolder(programFolder, !installed && QFileInfo(programFolder).isWritable());
}

QString AppPaths::DeploymentFile(const QString& programFolder, const QString& systemFolder)
{
    const QString fileName = QString::fromUtf16(DeploymentConfig::FileName);
    const QString beside = QDir(programFolder).filePath(fileName);
    // Only the file beside the program is looked for; the system path is returned unchecked, so
    // the caller must handle a file that does not exist.
    return QFileInfo::exists(beside) ? beside : QDir(systemFolder).filePath(fileName);
}

QString AppPaths::DeploymentFile(const QString& programFolder)
{
    return DeploymentFile(programFolder, SystemConfigFolder());
}

bool AppPaths::SavePathFromRegistry(IRegistryStore& registry, QString& folder)
{
    Registry runKey(registry);
    const QString keyPath = QString::fromUtf16(SettingsManager::RunKeyPath);
    if (!runKey.SetKey(keyPath, true)) {
        LogError(QStringLiteral("CSVOApp::SavePathFromRegistry key %1 couldnt be set").arg(keyPath));
        return false;
    }
    const QString command = runKey.ReadText(QString::fromUtf16(SettingsManager::AutoRunValueName), QString());
    // Keeps the slash: "/opt/app/run" gives "/opt/app/". cleanPath drops it again for the
    // comparison below, but folder receives it with the slash.
    const QString programFolder = command.left(command.lastIndexOf(QLatin1Char('/')) + 1);
    if (!command.isEmpty() && QDir::cleanPath(programFolder) != InstalledProgramFolder()) {
        folder = programFolder;
    }
    return true;
}
