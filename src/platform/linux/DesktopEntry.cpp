/*
 * Turns a registry-style command line into an autostart desktop entry and reads it back.
 * Executable finds where the program's path ends, ExecLine quotes that path and appends the
 * arguments, and WriteAutostart stores the result together with the untouched command under a
 * private key. ReadCommand prefers that private key, so a command comes back without undoing the
 * Exec quoting. Two layers of escaping are involved: the Exec quoting first, then the key-file
 * escapes over the whole value, and their order matters.
 */
#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Holds the command as it was given, next to the Exec value derived from it.
const QString CommandKey = QStringLiteral("X-SarveloVezedevu-Command");

// Escapes of the key-file format for string values.
QString escapeValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses escapeValue and also takes "\s" for a blank. A backslash at the very end is kept, and
// before any other character it is dropped, which is how a doubled backslash becomes a single one.
QString unescapeValue(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 's':
            out += QLatin1Char(' ');
            break;
        default:
            out += next;
        }
    }
    return out;
}

// One argument of an Exec line, quoted when it holds a character the format reserves.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped = argument;
    // A single "%" would start a field code in an Exec value, so it is doubled whether or not the
    // argument needs quotes.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (std::none_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); })) {
        return escaped;
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : escaped) {
        // These four stay special inside double quotes. A "$" becomes "\$" here, and escapeValue
        // later doubles that backslash, so the file holds "\\$".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

QString DesktopEntry::OwnProgram()
{
    // Qt knows the path only while an application object exists. An empty result switches off the
    // own-path case in Executable.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString DesktopEntry::Executable(const QString& command, const QString& ownProgram)
{
    // Our own path is ours whole, even where a shorter prefix of it ("/x/My" of "/x/My Apps/…") is a file.
    if (!ownProgram.isEmpty() && (command == ownProgram || command.startsWith(ownProgram + QLatin1Char(' ')))) {
        return ownProgram;
    }
    // Otherwise like Windows with an unquoted path: the shortest blank-separated prefix that names a file.
    const QStringList words = command.split(QLatin1Char(' '));
    // For "/opt/My App/run -q" the prefixes tried are "/opt/My", then "/opt/My App/run", which
    // wins if it is a file and the first is not.
    for (qsizetype n = 1; n <= words.size(); ++n) {
        const QString prefix = words.mid(0, n).join(QLatin1Char(' '));
        if (QFileInfo(prefix).isFile()) {
            return prefix;
        }
    }
    // With no file found, the first word counts as the executable, so a program that is not
    // installed still gets an entry. Split yields at least one element, even for an empty command.
    return words.first();
}

QString DesktopEntry::ExecLine(const QString& command, const QString& ownProgram)
{
    const QString executable = Executable(command, ownProgram);
    QStringList exec { execArgument(executable) };
    if (command.size() > executable.size()) {
        // The +1 skips the blank after the executable. Arguments get no quotes of their own, so
        // quotes already in the command keep their meaning; empty pieces from repeated blanks
        // survive the split and the join.
        for (QString argument : command.mid(executable.size() + 1).split(QLatin1Char(' '))) {
            exec.append(argument.replace(QLatin1Char('%'), QStringLiteral("%%")));
        }
    }
    return exec.join(QLatin1Char(' '));
}

bool DesktopEntry::WriteAutostart(const QString& file, const QString& name, const QString& command)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        return false;
    }
    // The old entry stays in place until commit replaces it with the complete new one.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // TryExec: once the program is removed, the desktop starts nothing at login.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "TryExec=%2\n"
                                        "Exec=%3\n"
                                        "X-GNOME-Autostart-enabled=true\n"
                                        "%4=%5\n")
                             .arg(escapeValue(name),
                                  escapeValue(Executable(command)),
                                  escapeValue(ExecLine(command)),
                                  CommandKey,
                                  escapeValue(command));
    out.write(text.toUtf8());
    // Also reports a failed write before it, whose result is therefore not checked.
    return out.commit();
}

std::optional<QString> DesktopEntry::ReadCommand(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::optional<QString> exec;
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // Trimmed before unescaping, so that whitespace written as an escape, such as "\t", is
        // kept.
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        if (key == CommandKey) {
            // Returns at once, so the private key wins even when an Exec line came first.
            return value;
        }
        if (key == QLatin1String("Exec")) {
            exec = value;
        }
    }
    // For entries without the private key: the last Exec value, still with its quotes and doubled
    // percent signs.
    return exec;
}
