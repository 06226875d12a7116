#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>

/** Saves a widget's picture as NAME.png into $SVO_SCREENSHOT_DIR, when it is set, for a person to look at. */
inline void saveScreenshot(const QPixmap& picture, const QString& name)
{
    const QString folder = qEnvironmentVariable("SVO_SCREENSHOT_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}
