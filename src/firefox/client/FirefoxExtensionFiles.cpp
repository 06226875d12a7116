#include "firefox/client/FirefoxExtensionFiles.h"

#include "firefox/client/FirefoxFirstStart.h"

#include <QFileInfo>

namespace {

QString firstFile(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return {};
}

} // namespace

QString FirefoxExtensionFiles::InstalledPackageFolder()
{
    return QStringLiteral(SVO_INSTALLED_DATA_FOLDER);
}

FirefoxExtensionFiles FirefoxExtensionFiles::Locate(const QString& programFolder)
{
    const QString package = QString::fromUtf16(PackageName);
    const QString host = QString::fromUtf16(HostProgramName);
    return { firstFile(
                 { programFolder + QLatin1Char('/') + package, InstalledPackageFolder() + QLatin1Char('/') + package }),
             // Beside a program that was built or unpacked, else where the package puts it.
             firstFile({ programFolder + QLatin1Char('/') + host,
                         QStringLiteral(SVO_INSTALLED_HELPER_FOLDER) + QLatin1Char('/') + host }),
             FirefoxFirstStart::Program() };
}
