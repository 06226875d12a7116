/*
 * The bytes go through QSaveFile, which puts them in a temporary file that replaces path only when
 * commit succeeds.
 */
#include "firefox/client/ProfileFileWriter.h"

#include <QSaveFile>

bool ProfileFileWriter::Write(const QString& path, const QByteArray& content, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
