#pragma once

#include <QString>

/**
 * Where the client and its Firefox host meet: a folder of the user's runtime folder that only
 * the user may enter (mode 0700, theirs, not a link), holding the client's listening socket. A
 * folder that is not exactly so is refused, never repaired: someone else may have made it.
 */
class ChannelFolder final
{
public:
    /** The folder in the runtime folder of this process's environment. */
    static QString Path();
    /** As Path, for a runtime folder: XDG_RUNTIME_DIR, or empty when it is not set. */
    static QString PathIn(const QString& runtimeFolder, const QString& dataHome);
    /** The client's socket in the folder. */
    static QString ClientSocket(const QString& folder);

    /** Makes the folder when it is missing, and closes one of ours that others may enter. */
    static bool MakePrivate(const QString& folder, QString& error);
    /** Whether the folder is there and only this user's. */
    static bool IsPrivate(const QString& folder, QString& error);
};
