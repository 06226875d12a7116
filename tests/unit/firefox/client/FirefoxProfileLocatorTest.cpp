/*
 * Checks which profile folders are found for given profiles.ini and installs.ini files. The
 * table-driven test lays out a temporary home, builds a locator on it and compares the one default
 * profile. A second test hands ini text straight to the reader of Default=1, with no files laid
 * out. The last one fills several Firefox folders below one home and compares the whole list, with
 * its order and the packaging of each entry.
 */
#include "firefox/client/FirefoxProfileLocator.h"

#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Firefox 153's profiles.ini after its first start in a fresh home: the profile it uses is in the
// install section; the one marked Default=1 is never used.
const QByteArray CurrentProfilesIni = "[Profile1]\nName=default\nIsRelative=1\nPath=unused.default\nDefault=1\n\n"
                                      "[Profile0]\nName=default-esr\nIsRelative=1\nPath=used.default-esr\n\n"
                                      "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                                      "[Install3B6073811A6ABF12]\nDefault=used.default-esr\nLocked=1\n\n";

struct File {
    QString path; // below the test's folder; "$T" there stands for the folder itself
    QByteArray content; // a folder when empty
};

struct ProfileCase {
    const char* name;
    std::vector<File> files;
    const char* configHome; // XDG_CONFIG_HOME below the test's folder; empty: unset
    QString expected; // "$T/...", or empty: no profile
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// ProfileCase. The rows' names hold blanks and slashes and cannot serve as test names; printed
// here, they tell which numbered row failed.
void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirefoxProfileLocatorTest : public testing::TestWithParam<ProfileCase>
{
};

TEST_P(FirefoxProfileLocatorTest, FindsTheProfileFirefoxUses)
{
    const ProfileCase& c = GetParam();
    TempDir dir;
    // Takes its text by value because replace changes the string in place. With the folder at
    // /tmp/x, "$T/elsewhere/p" becomes "/tmp/x/elsewhere/p", in ini content and expected paths
    // alike.
    const auto expand = [&](QString text) { return text.replace(QStringLiteral("$T"), dir.path()); };
    for (const File& file : c.files) {
        // Since empty content asks for a folder, a row cannot describe an empty file.
        if (file.content.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(dir.file(file.path)));
        } else {
            ASSERT_TRUE(dir.write(file.path, expand(QString::fromUtf8(file.content)).toUtf8()));
        }
    }
    const QString configHome = QString::fromUtf8(c.configHome);
    // An empty entry reaches the locator as a null string, and the rows that leave it empty expect
    // the search to use .config below the home.
    const FirefoxProfileLocator locator(
        { dir.file(QStringLiteral("home")), configHome.isEmpty() ? QString() : dir.file(configHome) });
    // For the rows without a profile, a null and an empty QString both pass, as Qt compares them
    // as equal.
    EXPECT_EQ(locator.DefaultProfile(), expand(c.expected));
}

// The closing slash matters here and below, because the rows append file names directly.
const QString Legacy = QStringLiteral("home/.mozilla/firefox/");
const QString Config = QStringLiteral("home/.config/mozilla/firefox/");

// In the first two rows both profile folders exist, so going by Default=1 would return
// unused.default and fail. Where used.default-esr is missing, the install section is passed over
// and unused.default is expected. The row expecting Profiles/b creates no such folder: a profile
// marked Default=1 counts without being there. In the row whose file ends with [General], Profile0
// must not be picked, because a profile stands in for a missing Default=1 only from the last
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    FirefoxProfileLocatorTest,
    testing::Values(
        ProfileCase { "the install section in ~/.mozilla/firefox",
                      { { Legacy + "profiles.ini", CurrentProfilesIni },
                        { Legacy + "used.default-esr", {} },
                        { Legacy + "unused.default", {} } },
                      "",
                      "$T/" + Legacy + "used.default-esr" },
        ProfileCase { "the install section in ~/.config/mozilla/firefox",
                      { { Config + "profiles.ini", CurrentProfilesIni },
                        { Config + "used.default-esr", {} },
                        { Config + "unused.default", {} } },
                      "",
                      "$T/" + Config + "used.default-esr" },
        ProfileCase { "XDG_CONFIG_HOME names the configuration home",
                      { { "xdg/mozilla/firefox/profiles.ini", CurrentProfilesIni },
                        { "xdg/mozilla/firefox/used.default-esr", {} },
                        { Config + "profiles.ini", CurrentProfilesIni },
                        { Config + "used.default-esr", {} } },
                      "xdg",
                      "$T/xdg/mozilla/firefox/used.default-esr" },
        ProfileCase { "~/.mozilla/firefox, when it exists, comes first",
                      { { Legacy + "profiles.ini", "[Profile0]\nPath=legacy.default\nDefault=1\nIsRelative=1\n" },
                        { Legacy + "legacy.default", {} },
                        { Config + "profiles.ini", CurrentProfilesIni },
                        { Config + "used.default-esr", {} } },
                      "",
                      "$T/" + Legacy + "legacy.default" },
        ProfileCase {
            "installs.ini when profiles.ini has no install section",
            { { Config + "profiles.ini",
                "[Profile1]\nIsRelative=1\nPath=unused.default\nDefault=1\n\n[Profile0]\nIsRelative=1\nPath=used\n" },
              { Config + "installs.ini", "[3B6073811A6ABF12]\nDefault=used\nLocked=1\n" },
              { Config + "used", {} } },
            "",
            "$T/" + Config + "used" },
        ProfileCase { "an absolute path in the install section",
                      { { Config + "profiles.ini",
                          "[Profile0]\nIsRelative=0\nPath=$T/elsewhere/p\n\n[InstallAB]\nDefault=$T/elsewhere/p\n" },
                        { "elsewhere/p", {} } },
                      "",
                      "$T/elsewhere/p" },
        ProfileCase { "an install section naming a profile that is gone: Default=1",
                      { { Config + "profiles.ini", CurrentProfilesIni }, { Config + "unused.default", {} } },
                      "",
                      "$T/" + Config + "unused.default" },
        ProfileCase {
            "no install section, only Default=1",
            { { Config + "profiles.ini",
                "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/a\n\n"
                "[Profile1]\nName=b\nIsRelative=1\nPath=Profiles/b\nDefault=1\n\n[Profile2]\nPath=Profiles/c\n" } },
            "",
            "$T/" + Config + "Profiles/b" },
        ProfileCase { "Default=1 with an absolute path (IsRelative=0)",
                      { { Config + "profiles.ini", "[Profile0]\nIsRelative=0\nPath=/srv/profiles/x\nDefault=1\n" } },
                      "",
                      "/srv/profiles/x" },
        ProfileCase {
            "no Default=1: the last section when it is a profile",
            { { Config + "profiles.ini",
                "[Profile0]\nPath=a\nIsRelative=1\n\n[Profile2]\nPath=Profiles/abc.default\nIsRelative=1\n" } },
            "",
            "$T/" + Config + "Profiles/abc.default" },
        ProfileCase { "no Default=1 and the file ends with another section",
                      { { Config + "profiles.ini", "[Profile0]\nPath=a\nIsRelative=1\n\n[General]\nVersion=2\n" } },
                      "",
                      "" },
        ProfileCase { "no Firefox folder at all", { { "home/Documents", {} } }, "", "" },
        ProfileCase { "a Firefox folder without profiles.ini", { { Config + "used.default-esr", {} } }, "", "" }));

// Pins how literally the ini text is read. The folder /c is put before a path where the section
// has IsRelative=1, so p0 becomes /c/p0, while the row without that key expects plain y.
TEST(FirefoxProfileMarkedDefaultTest, TakesKeysAndSectionsAsTheyStand)
{
    // The closing [General] in the Default=true row is needed: with Profile0 last, its path could
    // be returned for being the last section, and the row would not show that true is ignored. In
    // the row with carriage returns, one left on a value would keep Default from equalling 1 or
    // end up in the path.
    const std::vector<std::tuple<const char*, QByteArray, QString>> cases {
        { "Default=1 before the Path line of its section",
          "[Profile0]\nDefault=1\nPath=p0\nIsRelative=1\n[Profile1]\nPath=p1\n",
          QStringLiteral("/c/p0") },
        { "a blank before the equals sign is part of the key",
          "[Profile0]\nPath =x\nPath=y\nDefault=1\n",
          QStringLiteral("y") },
        { "doubled brackets", "[[Profile0]]\nPath=p\nIsRelative=1\nDefault=1\n", QStringLiteral("/c/p") },
        { "names are case-sensitive", "[profile0]\nPath=p\nDefault=1\n", QString() },
        { "Default=true is not 1", "[Profile0]\nPath=p\nDefault=true\n\n[General]\n", QString() },
        { "line ends of another system",
          "[Profile0]\r\nPath=p\r\nIsRelative=1\r\nDefault=1\r\n",
          QStringLiteral("/c/p") },
    };
    for (const auto& [name, ini, expected] : cases) {
        // Names the row in a failure message, as the loop goes on after a failed expectation.
        SCOPED_TRACE(name);
        EXPECT_EQ(FirefoxProfileLocator::ProfileMarkedDefault(ini, QStringLiteral("/c")), expected);
    }
}

// A profile is listed when its folder exists, whether or not it is the default. The profile gone
// has no folder and must be left out; legacy, named by Profile0 and again by the install section,
// must appear once.
TEST(FirefoxAllProfilesTest, ListsEveryFirefoxsProfilesThatAreThereOnceEach)
{
    TempDir dir;
    dir.write(QStringLiteral("home/.mozilla/firefox/profiles.ini"),
              "[Profile0]\nIsRelative=1\nPath=legacy\n\n[Profile1]\nIsRelative=1\nPath=gone\n\n"
              "[Profile2]\nIsRelative=0\nPath="
                  + dir.file(QStringLiteral("elsewhere")).toUtf8() + "\n\n[Install1]\nDefault=legacy\n");
    // The empty prefs.js files are there so that the profile folders exist.
    dir.write(QStringLiteral("home/.mozilla/firefox/legacy/prefs.js"), "");
    dir.write(QStringLiteral("elsewhere/prefs.js"), "");
    // The same folder named a second time, from the other Firefox folder.
    dir.write(QStringLiteral("home/.config/mozilla/firefox/profiles.ini"),
              "[Profile0]\nIsRelative=0\nPath=" + dir.file(QStringLiteral("elsewhere")).toUtf8() + "\n");
    // This Firefox folder lies below the Snap's own directory in the home, and what is found in it
    // must be labelled Snap; the Flatpak one that follows works the same way.
    dir.write(QStringLiteral("home/snap/firefox/common/.mozilla/firefox/profiles.ini"),
              "[Profile0]\nIsRelative=1\nPath=s.default\n");
    dir.write(QStringLiteral("home/snap/firefox/common/.mozilla/firefox/s.default/prefs.js"), "");
    dir.write(QStringLiteral("home/.var/app/org.mozilla.firefox/.mozilla/firefox/profiles.ini"),
              "[Profile0]\nIsRelative=1\nPath=f.default\n");
    dir.write(QStringLiteral("home/.var/app/org.mozilla.firefox/.mozilla/firefox/f.default/prefs.js"), "");

    // The empty second member leaves the configuration home unset, so the profiles.ini below
    // home/.config belongs to the search.
    const FirefoxProfileLocator locator({ dir.file(QStringLiteral("home")), {} });
    std::vector<std::pair<QString, FirefoxProfileLocator::Packaging>> found;
    for (const FirefoxProfileLocator::Profile& profile : locator.AllProfiles()) {
        // Made relative to the temporary folder, whose path is known only at run time, so that the
        // expected list can be written as constants.
        found.emplace_back(QDir(dir.path()).relativeFilePath(profile.folder), profile.packaging);
    }
    using P = FirefoxProfileLocator::Packaging;
    // Vectors compare element by element, so the order is tested too: the System profiles as their
    // profiles.ini lists them, then Snap, then Flatpak. The folder elsewhere is named in two
    // profiles.ini files but stands here once.
    EXPECT_EQ(found,
              (std::vector<std::pair<QString, P>> {
                  { QStringLiteral("home/.mozilla/firefox/legacy"), P::System },
                  { QStringLiteral("elsewhere"), P::System },
                  { QStringLiteral("home/snap/firefox/common/.mozilla/firefox/s.default"), P::Snap },
                  { QStringLiteral("home/.var/app/org.mozilla.firefox/.mozilla/firefox/f.default"), P::Flatpak } }));
}

} // namespace
