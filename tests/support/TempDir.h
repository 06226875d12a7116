/*
 * Gives a test its own folder, which QTemporaryDir deletes with its contents when the object goes.
 * Names are relative to that folder.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

/** A fresh folder per test, with small file helpers. */
class TempDir
{
public:
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    QByteArray read(const QString& name) const
    {
        /* A missing file and an empty one both read as empty; exists() tells them apart. */
        QFile in(file(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    bool write(const QString& name, const QByteArray& content) const
    {
        /* Parent folders are made first, so "a/b/file.txt" works in a fresh folder. If that fails,
           the open below fails and the result is false. */
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        QFile out(file(name));
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
    }

    bool exists(const QString& name) const { return QFileInfo::exists(file(name)); }

private:
    QTemporaryDir m_dir;
};
