/*
 * Checks DirectoryRemover against real folders and links on disk. The tests cover the limits of a
 * removal, the answers a callback can give for read-only files, and the behaviour without a
 * callback. Results and the remaining files are checked separately, because one does not follow
 * from the other.
 */
#include "app/DirectoryRemover.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

void makeReadOnly(const QString& file)
{
    // Takes the write permission away. Deleting on POSIX needs write access to the folder, not the
    // file, so the file can still be removed.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser);
}

TEST(DirectoryRemoverTest, RemovesTheTreeButNeverFollowsLinks)
{
    TempDir dir;
    dir.write("outside/precious.txt", "keep");
    dir.write("tree/a/b/file.txt", "x");
    dir.write("tree/.hidden", "x");
    // Both links point out of the tree. They must disappear with it, while their targets stay.
    QFile::link(dir.file("outside"), dir.file("tree/a/link-to-outside"));
    QFile::link(dir.file("outside/precious.txt"), dir.file("tree/link-to-file"));

    DirectoryRemover remover;
    EXPECT_TRUE(remover.Remove(dir.file("tree")));
    EXPECT_FALSE(dir.exists("tree"));
    EXPECT_EQ(dir.read("outside/precious.txt"), QByteArray("keep"));
    EXPECT_FALSE(remover.Remove(QString()));
    // The second removal finds nothing and fails, which sets the error code checked next.
    EXPECT_FALSE(remover.Remove(dir.file("tree")));
    EXPECT_NE(remover.ErrorCode(), 0);
}

TEST(DirectoryRemoverTest, ReadOnlyFilesFollowTheAnswer)
{
    // Declining or cancelling is not an error: Remove still returns true, and the file stays with
    // the folders above it.
    const std::vector<std::tuple<const char*, DirectoryRemover::Answer, bool, bool>> cases {
        // answer, result, file still there
        { "yes", DirectoryRemover::Answer::Yes, true, false },
        { "no", DirectoryRemover::Answer::No, true, true },
        { "cancel", DirectoryRemover::Answer::Cancel, true, true },
    };
    for (const auto& [name, answer, result, kept] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write("tree/sub/locked.txt", "x");
        makeReadOnly(dir.file("tree/sub/locked.txt"));
        QStringList asked;
        DirectoryRemover remover([&, answer = answer](const QString& file) {
            asked << file;
            return answer;
        });
        EXPECT_EQ(remover.Remove(dir.file("tree")), result);
        // One question for the one read-only file; the folders around it raise none.
        EXPECT_EQ(asked, QStringList { QStringLiteral("locked.txt") });
        EXPECT_EQ(dir.exists("tree/sub/locked.txt"), kept);
    }
}

TEST(DirectoryRemoverTest, WithoutAQuestionReadOnlyFilesGoToo)
{
    TempDir dir;
    dir.write("tree/locked.txt", "x");
    makeReadOnly(dir.file("tree/locked.txt"));
    // A remover built without a callback has nobody to ask and deletes the file.
    EXPECT_TRUE(DirectoryRemover().Remove(dir.file("tree")));
    EXPECT_FALSE(dir.exists("tree"));
}

} // namespace
