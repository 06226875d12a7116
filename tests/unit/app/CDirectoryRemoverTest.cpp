/*
 * Checks CDirectoryRemover on real trees in temporary folders: what it deletes, what it leaves and
 * what it reports. Links must go without their targets being touched, and a callback decides about
 * read-only files. Without a callback those files are deleted as well.
 */
#include "CDirectoryRemover.h"

#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

void makeReadOnly(const QString& file)
{
    // Leaves the owner only the read permission, which is what makes the remover ask.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser);
}

TEST(CDirectoryRemoverTest, RemovesTheTreeButNeverFollowsLinks)
{
    TempDir dir;
    dir.write("outside/precious.txt", "keep");
    dir.write("tree/a/b/file.txt", "x");
    dir.write("tree/.hidden", "x");
    // One link to a folder and one to a file, at different depths. Following either would reach
    // precious.txt.
    QFile::link(dir.file("outside"), dir.file("tree/a/link-to-outside"));
    QFile::link(dir.file("outside/precious.txt"), dir.file("tree/link-to-file"));

    CDirectoryRemover remover;
    EXPECT_TRUE(remover.Remove(dir.file("tree")));
    EXPECT_FALSE(dir.exists("tree"));
    EXPECT_EQ(dir.read("outside/precious.txt"), QByteArray("keep"));
    // An empty path is refused, and so is a tree that is already gone; the latter also leaves an
    // error code.
    EXPECT_FALSE(remover.Remove(QString()));
    EXPECT_FALSE(remover.Remove(dir.file("tree")));
    EXPECT_NE(remover.ErrorCode(), 0);
}

TEST(CDirectoryRemoverTest, ReadOnlyFilesFollowTheAnswer)
{
    // The result is true even when the file was kept, so true does not mean that the tree is gone.
    const std::vector<std::tuple<const char*, CDirectoryRemover::Answer, bool, bool>> cases {
        // answer, result, file still there
        { "yes", CDirectoryRemover::Answer::Yes, true, false },
        { "no", CDirectoryRemover::Answer::No, true, true },
        { "cancel", CDirectoryRemover::Answer::Cancel, true, true },
    };
    for (const auto& [name, answer, result, kept] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write("tree/sub/locked.txt", "x");
        makeReadOnly(dir.file("tree/sub/locked.txt"));
        QStringList asked;
        // The init capture copies answer, because a structured binding cannot be captured directly
        // before C++20.
        CDirectoryRemover remover([&, answer = answer](const QString& file) {
            asked << file;
            return answer;
        });
        EXPECT_EQ(remover.Remove(dir.file("tree")), result);
        // Asked once, with the bare file name and not its path.
        EXPECT_EQ(asked, QStringList { QStringLiteral("locked.txt") });
        EXPECT_EQ(dir.exists("tree/sub/locked.txt"), kept);
    }
}

TEST(CDirectoryRemoverTest, WithoutAQuestionReadOnlyFilesGoToo)
{
    TempDir dir;
    dir.write("tree/locked.txt", "x");
    makeReadOnly(dir.file("tree/locked.txt"));
    EXPECT_TRUE(CDirectoryRemover().Remove(dir.file("tree")));
    EXPECT_FALSE(dir.exists("tree"));
}

} // namespace
