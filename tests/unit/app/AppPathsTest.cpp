/*
 * Checks how AppPaths chooses the working folder, the deployment file and the folder of an
 * automatic start. The choices are driven through environment overrides, temporary folders and a
 * fake registry store, so each expected path is known beforehand. Where a function changes a
 * folder passed by reference, the tests check both the result and the folder, since success does
 * not imply a change.
 */
#include "app/AppPaths.h"

#include "app/Registry.h"
#include "app/SettingsManager.h"
#include "fakes/FakeRegistryStore.h"
#include "support/EnvironmentOverride.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(AppPathsTest, PortableWhenTheProgramFolderIsWritable)
{
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(QStringLiteral("/opt/svo"), true), QStringLiteral("/opt/svo"));

    // With the flag false the program folder is passed over, and the result is built from
    // XDG_DATA_HOME plus the application's own subfolder.
    const EnvironmentOverride dataHome("XDG_DATA_HOME", "/tmp/data-home");
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(QStringLiteral("/opt/svo"), false),
              QStringLiteral("/tmp/data-home/sarvelo-vezedevu"));
}

TEST(AppPathsTest, AnInstalledCopyWorksInTheDataFolderEvenWhenItsFolderIsWritable)
{
    const EnvironmentOverride dataHome("XDG_DATA_HOME", "/tmp/data-home");
    TempDir portable;
    // This form gets no flag. A fresh temporary folder is writable, so it is its own working
    // folder.
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(portable.path()), portable.path());
    // Also for root, who may write to it.
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(AppPaths::InstalledProgramFolder()),
              QStringLiteral("/tmp/data-home/sarvelo-vezedevu"));
    // A trailing slash must not make the installed folder look like a different, portable one.
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(AppPaths::InstalledProgramFolder() + QStringLiteral("/")),
              QStringLiteral("/tmp/data-home/sarvelo-vezedevu"));
}

TEST(AppPathsTest, TheDeploymentBesideTheProgramComesBeforeTheSystemOne)
{
    struct Case {
        const char* name;
        bool beside;
        bool system;
        // Relative to the case's temporary folder.
        const char* expected;
    };
    const Case cases[] = {
        { "both", true, true, "program/deployment.ini" },
        { "beside the program only", true, false, "program/deployment.ini" },
        { "the system's only", false, true, "etc/sarvelo/deployment.ini" },
        // Then nothing is read and the built-in defaults hold.
        { "neither", false, false, "etc/sarvelo/deployment.ini" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The program folder exists in each case, so only the presence of the file decides.
        QDir().mkpath(dir.file(QStringLiteral("program")));
        if (c.beside) {
            ASSERT_TRUE(dir.write(QStringLiteral("program/deployment.ini"), "[service]\n"));
        }
        if (c.system) {
            ASSERT_TRUE(dir.write(QStringLiteral("etc/sarvelo/deployment.ini"), "[service]\n"));
        }
        // With neither file present the system path still comes back: the function names a place
        // to look and does not promise a file.
        EXPECT_EQ(
            AppPaths::DeploymentFile(dir.file(QStringLiteral("program")), dir.file(QStringLiteral("etc/sarvelo"))),
            dir.file(QString::fromLatin1(c.expected)));
    }
    // Without a second folder the system one is used, as nothing lies beside a program in a folder
    // that does not exist.
    EXPECT_EQ(AppPaths::DeploymentFile(QStringLiteral("/nonexistent")),
              AppPaths::SystemConfigFolder() + QStringLiteral("/deployment.ini"));
}

TEST(AppPathsTest, AutoStartTakesTheFolderOfTheRegisteredExecutable)
{
    FakeRegistryStore store;
    QString folder = QStringLiteral("/initial");
    // No value to read is a success that leaves the folder as it was.
    EXPECT_TRUE(AppPaths::SavePathFromRegistry(store, folder)) << "no autorun value";
    EXPECT_EQ(folder, QStringLiteral("/initial"));

    Registry run(store);
    run.SetKey(QString::fromUtf16(SettingsManager::RunKeyPath), true);
    run.WriteText(QStringLiteral("Sarvelo"), QStringLiteral("/opt/my programs/svo/sarvelo -AutoStart"));
    EXPECT_TRUE(AppPaths::SavePathFromRegistry(store, folder));
    // The path has a space and an argument after it. The folder is what precedes the executable's
    // name, with its last slash kept.
    EXPECT_EQ(folder, QStringLiteral("/opt/my programs/svo/"));

    // An installed copy keeps the user's data folder it opened with.
    folder = QStringLiteral("/home/u/.local/share/sarvelo-vezedevu");
    // The registered path now lies in the installed program folder, which must not replace the
    // data folder.
    run.WriteText(QStringLiteral("Sarvelo"),
                  AppPaths::InstalledProgramFolder() + QStringLiteral("/sarvelo -AutoStart"));
    EXPECT_TRUE(AppPaths::SavePathFromRegistry(store, folder));
    EXPECT_EQ(folder, QStringLiteral("/home/u/.local/share/sarvelo-vezedevu"));
}

TEST(AppPathsTest, AnUnavailableRunKeyIsAFailure)
{
    FakeRegistryStore store;
    // The failure is told apart from a missing value by the result alone; the folder stays
    // untouched in both.
    store.failCreate = true;
    QString folder = QStringLiteral("/initial");
    EXPECT_FALSE(AppPaths::SavePathFromRegistry(store, folder));
    EXPECT_EQ(folder, QStringLiteral("/initial"));
}

} // namespace
