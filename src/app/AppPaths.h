#pragma once

#include <QString>

class IRegistryStore;

/** Where the program lives and where it keeps its files. */
class AppPaths final
{
public:
    /** The folder of the running executable, without a trailing separator. */
    static QString ProgramFolder();

    /** Where an installed copy's programs are, as the build was configured ("/usr/bin"). */
    static QString InstalledProgramFolder();
    /** Where an installed copy's deployment configuration is ("/etc/sarvelo"). */
    static QString SystemConfigFolder();

    /**
     * A portable program keeps its files in its own folder; an installed one, whose folder
     * is not writable, in the user's data folder.
     */
    static QString DefaultWorkingFolder(const QString& programFolder, bool programFolderWritable);
    /** The installed programs' folder counts as not writable, also for root. */
    static QString DefaultWorkingFolder(const QString& programFolder);

    /**
     * The deployment configuration when none is named: "deployment.ini" beside the program
     * (portable use) when it is there, else the one in systemFolder.
     */
    static QString DeploymentFile(const QString& programFolder, const QString& systemFolder);
    static QString DeploymentFile(const QString& programFolder);

    /**
     * After a start by the autorun entry: the folder of the executable that the entry names,
     * which the program then works in. folder is left alone when the entry is empty or names
     * an installed copy, which works in the user's data folder however it was started.
     * @return false when the autorun key cannot be opened
     */
    static bool SavePathFromRegistry(IRegistryStore& registry, QString& folder);
};
