#pragma once

#include <QString>

#include <optional>

/** XDG desktop entries that stand for the registry's autorun values. */
class DesktopEntry final
{
public:
    /**
     * Writes an autostart entry that runs command, a command line in the registry's form:
     * an unquoted executable path (which may contain blanks) followed by its arguments.
     */
    static bool WriteAutostart(const QString& file, const QString& name, const QString& command);

    /** @return the command line the entry was written with, or nothing when it cannot be read */
    static std::optional<QString> ReadCommand(const QString& file);

    /**
     * The Exec= value that runs command, quoted where needed. This program's own path counts
     * whole; any other executable is found as Windows would find it.
     * @param ownProgram this program's path; the running program's by default
     */
    static QString ExecLine(const QString& command, const QString& ownProgram = OwnProgram());
    /** The executable that command runs, found as ExecLine finds it. */
    static QString Executable(const QString& command, const QString& ownProgram = OwnProgram());
    static QString OwnProgram();
};
