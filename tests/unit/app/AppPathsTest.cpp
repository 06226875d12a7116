#include "app/AppPaths.h"

#include "app/Registry.h"
#include "app/SettingsManager.h"
#include "fakes/FakeRegistryStore.h"

#include <gtest/gtest.h>

namespace {

TEST(AppPathsTest, PortableWhenTheProgramFolderIsWritable)
{
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(QStringLiteral("/opt/svo"), true), QStringLiteral("/opt/svo"));

    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/data-home");
    EXPECT_EQ(AppPaths::DefaultWorkingFolder(QStringLiteral("/opt/svo"), false),
              QStringLiteral("/tmp/data-home/sarvelo-vezedevu"));
    qputenv("XDG_DATA_HOME", saved);
}

TEST(AppPathsTest, AutoStartTakesTheFolderOfTheRegisteredExecutable)
{
    FakeRegistryStore store;
    QString folder = QStringLiteral("/initial");
    EXPECT_TRUE(AppPaths::SavePathFromRegistry(store, folder)) << "no autorun value";
    EXPECT_EQ(folder, QStringLiteral("/initial"));

    Registry run(store);
    run.SetKey(QString::fromUtf16(SettingsManager::RunKeyPath), true);
    run.WriteText(QStringLiteral("Sarvelo"), QStringLiteral("/opt/my programs/svo/sarvelo -AutoStart"));
    EXPECT_TRUE(AppPaths::SavePathFromRegistry(store, folder));
    EXPECT_EQ(folder, QStringLiteral("/opt/my programs/svo/"));
}

TEST(AppPathsTest, AnUnavailableRunKeyIsAFailure)
{
    FakeRegistryStore store;
    store.failCreate = true;
    QString folder = QStringLiteral("/initial");
    EXPECT_FALSE(AppPaths::SavePathFromRegistry(store, folder));
    EXPECT_EQ(folder, QStringLiteral("/initial"));
}

} // namespace
