/*
 * Reads Firefox's ini files to find its configuration folder, the profile in use and the profiles
 * of each packaging. Both searches split the files with linesOf and keyAndValue and turn relative
 * paths into full ones with resolve. DefaultProfile tries the install sections first and falls
 * back on ProfileMarkedDefault, while AllProfiles walks a fixed list of roots and reads only their
 * profiles.ini. Nothing is cached, so each call sees the files as they are then.
 */
#include "firefox/client/FirefoxProfileLocator.h"

#include "app/ControlCharacters.h"
#include "app/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>

namespace {

struct Line {
    bool isSection = false;
    QString text; // the section's name, or the whole line
};

// Cuts the text into lines and tells headers from the rest. A line is a header only when "[" is
// its first character and "]" its last, so a blank after the bracket makes it an ordinary line.
// All outer brackets go: "[[Profile0]]" gives "Profile0".
QList<Line> linesOf(const QByteArray& ini)
{
    QList<Line> lines;
    for (QByteArray raw : ini.split('\n')) {
        if (raw.endsWith('\r')) {
            raw.chop(1);
        }
        const QString text = QString::fromUtf8(raw);
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            QString name = text;
            while (name.startsWith(QLatin1Char('['))) {
                name.remove(0, 1);
            }
            while (name.endsWith(QLatin1Char(']'))) {
                name.chop(1);
            }
            lines.append({ true, name });
        } else {
            lines.append({ false, text });
        }
    }
    return lines;
}

// Key and value of a line "key=value"; the key is empty when there is no "=".
std::pair<QString, QString> keyAndValue(const QString& line)
{
    // Splits at the first "=", so "Path=a=b" gives "Path" and "a=b". Without one, mid(0) returns
    // the whole line as the value.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return { equals < 0 ? QString() : line.left(equals), line.mid(equals + 1) };
}

QString resolve(const QString& path, bool relative, const QString& configFolder)
{
    return relative ? configFolder + QLatin1Char('/') + path : path;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which callers treat like a file without
    // sections.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Default= of every install section, in file order: profiles.ini names them [Install<hash>],
// installs.ini by the hash alone.
QStringList installDefaults(const QByteArray& ini, bool onlyInstallSections)
{
    QStringList defaults;
    bool inInstall = false;
    for (const Line& line : linesOf(ini)) {
        if (line.isSection) {
            // Lines ahead of the first header never count. In profiles.ini this also keeps out the
            // Default=1 of a profile section, which is a flag and not a path.
            inInstall = !onlyInstallSections || line.text.startsWith(QLatin1String("Install"));
            continue;
        }
        const auto [key, value] = keyAndValue(line.text);
        if (inInstall && key == QLatin1String("Default") && !value.isEmpty()) {
            defaults.append(value);
        }
    }
    return defaults;
}

} // namespace

FirefoxProfileLocator::Environment FirefoxProfileLocator::Environment::OfProcess()
{
    return { QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME") };
}

QString FirefoxProfileLocator::Environment::ConfigHome() const
{
    // XDG base directories are absolute: a relative value is ignored.
    return QDir::isAbsolutePath(configHome) ? configHome : home + QStringLiteral("/.config");
}

FirefoxProfileLocator::FirefoxProfileLocator(Environment environment)
    : m_environment(std::move(environment))
{
}

QString FirefoxProfileLocator::ConfigFolder() const
{
    const QString legacy = m_environment.home + QStringLiteral("/.mozilla/firefox");
    // The folder under home wins whenever it exists, even if the one under ConfigHome exists too.
    if (QFileInfo(legacy).isDir()) {
        return legacy;
    }
    const QString folder = m_environment.ConfigHome() + QStringLiteral("/mozilla/firefox");
    if (QFileInfo(folder).isDir()) {
        return folder;
    }
    LogError(QStringLiteral("CProfileParser::GetProfileConfigPath() no ff profiles config found"));
    return {};
}

QString FirefoxProfileLocator::DefaultProfile() const
{
    const QString configFolder = ConfigFolder();
    if (configFolder.isEmpty()) {
        return {};
    }
    QFile profiles(configFolder + QStringLiteral("/profiles.ini"));
    if (!profiles.open(QIODevice::ReadOnly)) {
        LogError(QStringLiteral("CProfileParser::GetDefaultProfilePathFromConfig() couldnt be opened ")
                 + profiles.fileName());
        return {};
    }
    const QByteArray profilesIni = profiles.readAll();
    // The install section names the profile that Firefox really uses; the profile marked Default=1
    // is often one that current Firefox made beside it and never uses.
    const QStringList candidates = installDefaults(profilesIni, true)
                                   + installDefaults(readFile(configFolder + QStringLiteral("/installs.ini")), false);
    // The entries of profiles.ini come before those of installs.ini, and the first whose folder
    // exists wins. One that points nowhere is logged and passed over.
    for (const QString& candidate : candidates) {
        // The form of the path alone decides here: "abc.default" is taken under configFolder,
        // "/data/abc" as it stands.
        const QString folder = resolve(candidate, QDir::isRelativePath(candidate), configFolder);
        if (QFileInfo(folder).isDir()) {
            return folder;
        }
        LogWarning(QStringLiteral("Firefox's install section names the profile %1, which is not there")
                       .arg(EscapeControlCharacters(folder)));
    }
    // Reached only when no install section names an existing folder.
    const QString marked = ProfileMarkedDefault(profilesIni, configFolder);
    if (marked.isEmpty()) {
        LogError(QStringLiteral("CProfileParser::GetDefaultProfilePathFromConfig() no default profile in ")
                 + profiles.fileName());
    }
    return marked;
}

std::vector<FirefoxProfileLocator::Profile> FirefoxProfileLocator::AllProfiles() const
{
    const QString home = m_environment.home;
    // The order matters: a folder listed under two roots keeps the packaging of the first.
    const std::vector<std::pair<QString, Packaging>> roots {
        { home + QStringLiteral("/.mozilla/firefox"), Packaging::System },
        { m_environment.ConfigHome() + QStringLiteral("/mozilla/firefox"), Packaging::System },
        { home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"), Packaging::Snap },
        { home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox"), Packaging::Flatpak },
        { home + QStringLiteral("/.var/app/org.mozilla.firefox/config/mozilla/firefox"), Packaging::Flatpak },
    };
    std::vector<Profile> profiles;
    for (const auto& [root, packaging] : roots) {
        bool inProfileSection = false;
        bool isRelative = false;
        QString path;
        // Judges the section just read. It can run only at the section's end, because IsRelative
        // may stand after Path. The root and packaging are captured by name because a structured
        // binding cannot be relied on in a default capture.
        const auto take = [&, root = root, packaging = packaging] {
            const QString folder = QDir::cleanPath(resolve(path, isRelative, root));
            // Paths are compared after cleanPath, so "/a//b" and "/a/b" count as one profile.
            const bool known = std::any_of(
                profiles.begin(), profiles.end(), [&folder](const Profile& p) { return p.folder == folder; });
            if (inProfileSection && !path.isEmpty() && !known && QFileInfo(folder).isDir()) {
                profiles.push_back({ folder, packaging });
            }
        };
        for (const Line& line : linesOf(readFile(root + QStringLiteral("/profiles.ini")))) {
            if (line.isSection) {
                take();
                // Reset for each section, or a section without its own Path would inherit the one
                // before.
                isRelative = false;
                path.clear();
                inProfileSection = line.text.startsWith(QLatin1String("Profile"));
                continue;
            }
            const auto [key, value] = keyAndValue(line.text);
            if (key == QLatin1String("Path")) {
                path = value;
            } else if (key == QLatin1String("IsRelative")) {
                isRelative = value == QLatin1String("1");
            }
        }
        // No header follows the last section, so it is taken here.
        take();
    }
    return profiles;
}

QString FirefoxProfileLocator::ProfileMarkedDefault(const QByteArray& profilesIni, const QString& configFolder)
{
    // Path and isRelative describe the section being read, and the loop stops at the header after
    // the one with Default=1, before they are cleared. With Path=a in [Profile0], then Path=b and
    // Default=1 in [Profile1], then [General], it stops at [General] holding b. Without that
    // Default=1, [General] clears the path and the result is empty.
    bool inProfileSection = false;
    bool isDefault = false;
    bool isRelative = false;
    QString path;
    for (const Line& line : linesOf(profilesIni)) {
        if (line.isSection) {
            if (isDefault) {
                break;
            }
            isRelative = false;
            path.clear();
            inProfileSection = line.text.startsWith(QLatin1String("Profile"));
            continue;
        }
        if (!inProfileSection) {
            continue;
        }
        const auto [key, value] = keyAndValue(line.text);
        if (key == QLatin1String("Path")) {
            path = value;
        } else if (key == QLatin1String("Default") && value == QLatin1String("1")) {
            isDefault = true;
        } else if (key == QLatin1String("IsRelative") && value == QLatin1String("1")) {
            isRelative = true;
        }
    }
    // A default section without a Path gives an empty result; later sections are not tried.
    return path.isEmpty() ? QString() : resolve(path, isRelative, configFolder);
}
