#pragma once

#include "support/TempDir.h"

#include <QDir>

#include <cstdlib>

/**
 * A harness's own folder, made the current folder too, so that a file written to a relative path,
 * which the harness would not look for, shows up beside the files it expects.
 */
class FuzzScratch final : public TempDir
{
public:
    FuzzScratch()
    {
        if (!QDir::setCurrent(path())) {
            std::abort();
        }
    }

    /** Everything in the folder itself, sorted. */
    QStringList entries() const
    {
        return QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name);
    }
};
