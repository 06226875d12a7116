#include "app/AppPaths.h"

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

QString AppPaths::DefaultWorkingFolder(const QString& programFolder, bool programFolderWritable)
{
    if (programFolderWritable) {
        return programFolder;
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/sarvelo-vezedevu");
}

QString AppPaths::DefaultWorkingFolder(const QString& programFolder)
{
    return DefaultWorkingFolder(programFolder, QFileInfo(programFolder).isWritable());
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
    if (!command.isEmpty()) {
        folder = command.left(command.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return true;
}
