#pragma once

#include <QString>

class IRegistryStore;

/** Where the program lives and where it keeps its files. */
class AppPaths final
{
public:
    /** The folder of the running executable, without a trailing separator. */
    static QString ProgramFolder();

    /**
     * A portable program keeps its files in its own folder; an installed one, whose folder
     * is not writable, in the user's data folder.
     */
    static QString DefaultWorkingFolder(const QString& programFolder, bool programFolderWritable);
    static QString DefaultWorkingFolder(const QString& programFolder);

    /**
     * After a start by the autorun entry: the folder of the executable that the entry names,
     * which the program then works in. folder is left alone when the entry is empty.
     * @return false when the autorun key cannot be opened
     */
    static bool SavePathFromRegistry(IRegistryStore& registry, QString& folder);
};
