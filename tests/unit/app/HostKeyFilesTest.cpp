/*
 * Checks the folder in which HostKeyFiles keeps one file per host, named after the host and
 * holding its key. Store may still be writing when it returns, so the tests look at the disk only
 * after a Read or a Flush. Inode numbers show whether a file was replaced or left alone.
 */
#include "app/HostKeyFiles.h"

#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat info {
    };
    // Zero stands for a file that cannot be examined.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(HostKeyFilesTest, AReadRightAfterAStoreSeesItsKeys)
{
    TempDir dir;
    const QString folder = dir.file("sshhostkeys");
    std::map<QString, QString> keys;
    for (int i = 0; i < 2000; ++i) {
        keys[QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250)] = QStringLiteral("0x%1").arg(i);
    }
    HostKeyFiles::Store(folder, keys);
    // The last of them, which the writer comes to last.
    EXPECT_EQ(HostKeyFiles::Read(folder, QStringLiteral("10.0.7.249"), 100), QByteArray("0x1999"));
    EXPECT_EQ(HostKeyFiles::Read(folder, QStringLiteral("10.9.9.9"), 100), std::nullopt);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2000) << "nothing left aside";
}

TEST(HostKeyFilesTest, AKeyAlreadyOnDiskIsLeftAloneAndAChangedOneReplaced)
{
    TempDir dir;
    const QString folder = dir.file("sshhostkeys");
    HostKeyFiles::Store(
        folder,
        { { QStringLiteral("same"), QStringLiteral("0x01") }, { QStringLiteral("new"), QStringLiteral("0x02") } });
    // The inodes are read past HostKeyFiles, so the files must be on disk first.
    HostKeyFiles::Flush();
    const ino_t same = inodeOf(folder + QStringLiteral("/same"));
    const ino_t changed = inodeOf(folder + QStringLiteral("/new"));
    // Without this check, two failed lookups would compare as equal below.
    ASSERT_NE(same, 0u);

    HostKeyFiles::Store(
        folder,
        { { QStringLiteral("same"), QStringLiteral("0x01") }, { QStringLiteral("new"), QStringLiteral("0x03") } });
    EXPECT_EQ(HostKeyFiles::Read(folder, QStringLiteral("new"), 100), QByteArray("0x03"));
    // The unchanged key keeps its inode, so storing it again did not replace its file.
    EXPECT_EQ(inodeOf(folder + QStringLiteral("/same")), same);
    EXPECT_NE(inodeOf(folder + QStringLiteral("/new")), changed) << "replaced whole, by a rename";
}

TEST(HostKeyFilesTest, AFolderThatCannotBeWrittenLosesOnlyTheKeys)
{
    TempDir dir;
    ASSERT_TRUE(dir.write("file", "not a folder"));
    // A plain file stands where the folder should be. Store reports nothing, the key is simply not
    // found later, and the file keeps its content.
    HostKeyFiles::Store(dir.file("file"), { { QStringLiteral("h"), QStringLiteral("0x01") } });
    EXPECT_EQ(HostKeyFiles::Read(dir.file("file"), QStringLiteral("h"), 100), std::nullopt);
    EXPECT_EQ(dir.read("file"), QByteArray("not a folder"));
}

} // namespace
