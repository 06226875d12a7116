#pragma once

#include <QByteArray>
#include <QString>

/** Writes the files the install puts into a Firefox profile and the user's home. */
class ProfileFileWriter final
{
public:
    /**
     * Written whole or not at all, so that Firefox never reads half a file; an existing file keeps its mode.
     * @param error what went wrong, naming the file
     */
    static bool Write(const QString& path, const QByteArray& content, QString& error);
};
