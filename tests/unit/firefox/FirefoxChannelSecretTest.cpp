/*
 * Checks how the secret shared over the Firefox channel is made, read and refused, using real
 * files in a temporary folder. LoadOrCreate makes the folder and the file when they are missing
 * and otherwise returns what is there, while Load only reads. Both return an empty optional and
 * fill in an error when the file is not exactly in the form in which it is made. The last test
 * checks how the path follows from the environment.
 */
#include "proxy/FirefoxChannelSecret.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <vector>

namespace {

mode_t modeOf(const QString& path)
{
    // Zeroed first, so a path that lstat cannot read gives mode 0, which matches none of the
    // expected modes. lstat also describes a link itself rather than its target, and the mask
    // drops the file type but keeps the special bits beside the permissions.
    struct stat status {
    };
    lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

class FirefoxChannelSecretTest : public testing::Test
{
protected:
    // This is the folder that PathIn puts the secret in, below "config". Neither exists until a
    // test or LoadOrCreate makes it.
    QString folder() const { return m_dir.file(QStringLiteral("config/sarvelo-vezedevu")); }
    QString secretPath() const { return FirefoxChannelSecret::PathIn(m_dir.file(QStringLiteral("config"))); }

    TempDir m_dir;
};

TEST_F(FirefoxChannelSecretTest, IsMadeOnceAsRandomHexOnlyItsUserMayRead)
{
    QString error;
    const auto made = FirefoxChannelSecret::LoadOrCreate(secretPath(), error);
    ASSERT_TRUE(made) << error.toStdString();
    // Sixty-four hexadecimal digits stand for 32 bytes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(*made)).hasMatch());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(secretPath()), 0600u);
    QFile file(secretPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *made) << "the file holds the secret and nothing else";

    // A second call must find the existing file and return it, not write a new secret that
    // programs already using the first would not know.
    EXPECT_EQ(FirefoxChannelSecret::LoadOrCreate(secretPath(), error), made);
    EXPECT_EQ(FirefoxChannelSecret::Load(secretPath(), error), made);
    // A different configuration home gets a different secret, so the value is not a constant.
    TempDir other;
    EXPECT_NE(FirefoxChannelSecret::LoadOrCreate(FirefoxChannelSecret::PathIn(other.path()), error), made);
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList { QStringLiteral("firefox-channel.secret") })
        << "no temporary file is left behind";
}

TEST_F(FirefoxChannelSecretTest, OnlyLoadingNeverMakesIt)
{
    QString error;
    // A missing file is an error for Load, and the attempt must not leave a file behind.
    EXPECT_FALSE(FirefoxChannelSecret::Load(secretPath(), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(secretPath()));
}

TEST_F(FirefoxChannelSecretTest, ProgramsMakingItAtOnceAllGetTheSameSecret)
{
    std::vector<std::future<std::optional<QByteArray>>> makers;
    for (int i = 0; i < 8; ++i) {
        // The async policy gives each maker its own thread; a deferred one would run them in turn
        // at get() and there would be no race. The futures wait for their threads when destroyed,
        // so the captured fixture outlives them even if an assertion ends the test early.
        makers.push_back(std::async(std::launch::async, [this] {
            QString error;
            return FirefoxChannelSecret::LoadOrCreate(secretPath(), error);
        }));
    }
    std::optional<QByteArray> first;
    for (auto& maker : makers) {
        const auto secret = maker.get();
        ASSERT_TRUE(secret);
        // The first secret is kept and every later one is compared with it, since value_or falls
        // back only while first is empty.
        first = first.value_or(*secret);
        EXPECT_EQ(*secret, *first);
    }
}

TEST_F(FirefoxChannelSecretTest, AFileNotExactlyAsMadeIsRefusedAndLeftAlone)
{
    const QByteArray good(64, 'a');
    struct Case {
        const char* name;
        QByteArray content;
        mode_t mode;
        const char* saying;
    };
    // The first three rows have good content and a wrong mode, the rest the right mode and wrong
    // content, so each row can fail for one reason. The mode has to be exactly 0600: even the
    // stricter 0400 is refused.
    const std::vector<Case> cases {
        { "readable by others", good, 0644, "mode 0644" },
        { "readable by the group", good, 0640, "mode 0640" },
        { "not writable", good, 0400, "mode 0400" },
        { "one character short", QByteArray(63, 'a'), 0600, "64 lowercase" },
        { "one character long", QByteArray(65, 'a'), 0600, "64 lowercase" },
        { "a line break after it", good + '\n', 0600, "64 lowercase" },
        { "upper case", QByteArray(64, 'A'), 0600, "64 lowercase" },
        { "not hexadecimal", QByteArray(64, 'g'), 0600, "64 lowercase" },
        { "empty", QByteArray(), 0600, "64 lowercase" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A "%2" in the path stays as it is in the message.
        const QString path = FirefoxChannelSecret::PathIn(dir.file(QStringLiteral("config %2")));
        ASSERT_TRUE(dir.write(QStringLiteral("config %2/sarvelo-vezedevu/firefox-channel.secret"), c.content));
        // The folder gets its proper mode, so that the refusal comes from the file and not from
        // the folder.
        chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
        chmod(QFile::encodeName(path).constData(), c.mode);
        QString error;
        EXPECT_FALSE(FirefoxChannelSecret::Load(path, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.saying))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        // Emptied so that the message checked next must come from LoadOrCreate.
        error.clear();
        EXPECT_FALSE(FirefoxChannelSecret::LoadOrCreate(path, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.saying))) << error.toStdString();
        // Refusing also means not repairing: LoadOrCreate must neither replace the content nor
        // correct the mode.
        EXPECT_EQ(dir.read(QStringLiteral("config %2/sarvelo-vezedevu/firefox-channel.secret")), c.content);
        EXPECT_EQ(modeOf(path), c.mode);
    }
}

TEST_F(FirefoxChannelSecretTest, ALinkOrAFolderInItsPlaceIsRefused)
{
    QString error;
    ASSERT_TRUE(FirefoxChannelSecret::LoadOrCreate(secretPath(), error));
    const QString elsewhere = m_dir.file(QStringLiteral("elsewhere"));
    // The link leads to a real secret with the right content and mode, so being a link is the one
    // thing wrong with it.
    ASSERT_TRUE(QFile::rename(secretPath(), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, secretPath()));
    EXPECT_FALSE(FirefoxChannelSecret::LoadOrCreate(secretPath(), error));
    EXPECT_TRUE(error.contains(QLatin1String("symbolic link"))) << error.toStdString();

    // Removes the link and leaves its target, which frees the name for the folder.
    QFile::remove(secretPath());
    ASSERT_TRUE(QDir().mkdir(secretPath()));
    EXPECT_FALSE(FirefoxChannelSecret::LoadOrCreate(secretPath(), error));
    EXPECT_TRUE(error.contains(QLatin1String("not a file"))) << error.toStdString();
}

TEST_F(FirefoxChannelSecretTest, AFolderOthersMayEnterIsClosedToThemBeforeTheSecretGoesIn)
{
    // The settings store makes the same folder with the usual mode.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Set explicitly because the mode mkpath gives depends on the process's umask.
    chmod(QFile::encodeName(folder()).constData(), 0755);
    QString error;
    EXPECT_FALSE(FirefoxChannelSecret::Load(secretPath(), error));
    EXPECT_TRUE(error.contains(QLatin1String("0755"))) << error.toStdString();

    // Unlike Load, LoadOrCreate corrects the folder, taking it from 0755 to 0700.
    ASSERT_TRUE(FirefoxChannelSecret::LoadOrCreate(secretPath(), error)) << error.toStdString();
    EXPECT_EQ(modeOf(folder()), 0700u);

    // With 0711 others can enter the folder but not list it, and that is already too much,
    // although the secret in it is intact.
    chmod(QFile::encodeName(folder()).constData(), 0711);
    EXPECT_FALSE(FirefoxChannelSecret::Load(secretPath(), error)) << "the host only reads, and refuses";
}

TEST_F(FirefoxChannelSecretTest, LivesInTheUsersConfigurationHome)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // Asked separately because qgetenv returns an empty value both for an unset variable and for
    // one set to nothing, and the end of the test has to restore the right one.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", "/home/someone");
    // An empty or relative XDG_CONFIG_HOME is ignored and .config under HOME is used instead.
    const std::vector<std::pair<const char*, QString>> cases {
        { "/xdg/config", QStringLiteral("/xdg/config/sarvelo-vezedevu/firefox-channel.secret") },
        { "", QStringLiteral("/home/someone/.config/sarvelo-vezedevu/firefox-channel.secret") },
        { "relative/config", QStringLiteral("/home/someone/.config/sarvelo-vezedevu/firefox-channel.secret") },
    };
    for (const auto& [config, path] : cases) {
        SCOPED_TRACE(config);
        qputenv("XDG_CONFIG_HOME", config);
        // An expectation rather than an assertion, so that a failure still reaches the lines that
        // restore the environment, which the whole process shares.
        EXPECT_EQ(FirefoxChannelSecret::Path(), path);
    }
    qputenv("HOME", savedHome);
    if (hadConfig) {
        qputenv("XDG_CONFIG_HOME", savedConfig);
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
