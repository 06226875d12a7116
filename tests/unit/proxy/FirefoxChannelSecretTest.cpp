/*
 * Checks how FirefoxChannelSecret finds, makes and rejects the file that holds the user's channel
 * secret. The fixture points XDG_CONFIG_HOME at a temporary directory, so the user's own
 * configuration is not touched. Load only reads, and gives nothing if the file is missing or
 * unusable; LoadOrCreate writes a new secret in that case and otherwise returns the stored one.
 * The parameterised test takes one kind of unusable file after another through both calls.
 */
#include "proxy/FirefoxChannelSecret.h"

#include "support/EnvironmentOverride.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Mode 0600, the rights the secret file has to have.
constexpr QFile::Permissions OwnerReadWrite = QFile::ReadOwner | QFile::WriteOwner;

class FirefoxChannelSecretTest : public testing::Test
{
protected:
    QString secretFile() const { return m_home.file(QStringLiteral("config/sarvelo-vezedevu/firefox-channel.secret")); }

    static QFile::Permissions permissionsOf(const QString& path)
    {
        // Only the bits that the file mode holds; Qt adds the "user" ones from the owner's.
        return QFileInfo(path).permissions()
               & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
                  | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    }

    // Must come before the override below, whose initialiser asks it for a path.
    TempDir m_home;
    EnvironmentOverride m_configHome { "XDG_CONFIG_HOME", m_home.file(QStringLiteral("config")).toUtf8() };
};

TEST_F(FirefoxChannelSecretTest, PathFollowsTheConfigurationHome)
{
    EXPECT_EQ(FirefoxChannelSecret::Path(), secretFile());

    // Without XDG_CONFIG_HOME the path falls back to .config under HOME, as the XDG base directory
    // rules say.
    EnvironmentOverride home("HOME", m_home.path().toUtf8());
    EnvironmentOverride unset("XDG_CONFIG_HOME", QByteArray());
    EXPECT_EQ(FirefoxChannelSecret::Path(),
              m_home.path() + QStringLiteral("/.config/sarvelo-vezedevu/firefox-channel.secret"));
}

TEST_F(FirefoxChannelSecretTest, MadeOnceForThisUserAlone)
{
    // Loading must not make the file as a side effect.
    EXPECT_FALSE(FirefoxChannelSecret::Load());

    const std::optional<QByteArray> made = FirefoxChannelSecret::LoadOrCreate();

    ASSERT_TRUE(made);
    // 64 lowercase hex digits, which can hold 32 bytes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(*made)).hasMatch());
    EXPECT_EQ(m_home.read(QStringLiteral("config/sarvelo-vezedevu/firefox-channel.secret")), *made);
    EXPECT_EQ(permissionsOf(secretFile()), OwnerReadWrite);
    // Mode 0700: a directory also needs the execute bit, or its owner could not open files in it.
    EXPECT_EQ(permissionsOf(QFileInfo(secretFile()).absolutePath()), OwnerReadWrite | QFile::ExeOwner);
    EXPECT_EQ(FirefoxChannelSecret::Load(), made);
    EXPECT_EQ(FirefoxChannelSecret::LoadOrCreate(), made);
    // Nothing left behind from the making.
    EXPECT_EQ(QDir(QFileInfo(secretFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList { QStringLiteral("firefox-channel.secret") });
}

TEST_F(FirefoxChannelSecretTest, TwoSecretsAreNotAlike)
{
    const std::optional<QByteArray> first = FirefoxChannelSecret::LoadOrCreate();
    // With the file still there, the second call would return the first secret again.
    QFile::remove(secretFile());
    const std::optional<QByteArray> second = FirefoxChannelSecret::LoadOrCreate();

    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

struct Unusable {
    const char* name;
    QByteArray content;
    QFile::Permissions permissions;
};

class UnusableSecretTest : public FirefoxChannelSecretTest, public testing::WithParamInterface<Unusable>
{
};

TEST_P(UnusableSecretTest, IsNotTakenAndIsReplaced)
{
    const Unusable& row = GetParam();
    ASSERT_TRUE(m_home.write(QStringLiteral("config/sarvelo-vezedevu/firefox-channel.secret"), row.content));
    // Set after writing, as the file has to exist first.
    ASSERT_TRUE(QFile::setPermissions(secretFile(), row.permissions));

    EXPECT_FALSE(FirefoxChannelSecret::Load());

    const std::optional<QByteArray> made = FirefoxChannelSecret::LoadOrCreate();
    ASSERT_TRUE(made);
    // The old content is dropped even when it is well formed, as in the rows where only the
    // permissions are wrong.
    EXPECT_NE(*made, row.content);
    EXPECT_EQ(permissionsOf(secretFile()), OwnerReadWrite);
    EXPECT_EQ(FirefoxChannelSecret::Load(), made);
}

// Well formed, so the rows that use it unchanged can fail by their permissions alone.
const QByteArray Good = QByteArray(64, 'a');

// Each row breaks the format or the permissions, not both. The lengths 63 and 65 enclose the valid
// 64, and a line end after a good secret already makes it 65.
INSTANTIATE_TEST_SUITE_P(
    Files,
    UnusableSecretTest,
    testing::Values(Unusable { "Empty", QByteArray(), OwnerReadWrite },
                    Unusable { "TooShort", QByteArray(63, 'a'), OwnerReadWrite },
                    Unusable { "TooLong", QByteArray(65, 'a'), OwnerReadWrite },
                    Unusable { "WithLineEnd", Good + '\n', OwnerReadWrite },
                    Unusable { "UpperCase", QByteArray(64, 'A'), OwnerReadWrite },
                    Unusable { "NotHex", QByteArray(64, 'g'), OwnerReadWrite },
                    Unusable { "ReadableByTheGroup", Good, OwnerReadWrite | QFile::ReadGroup },
                    Unusable { "ReadableByAll", Good, OwnerReadWrite | QFile::ReadGroup | QFile::ReadOther }),
    [](const testing::TestParamInfo<Unusable>& row) { return std::string(row.param.name); });

} // namespace
