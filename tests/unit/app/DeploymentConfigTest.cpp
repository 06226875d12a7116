/*
 * Checks how DeploymentConfig::Load merges an INI file with built-in defaults. Each test writes a
 * file, or leaves it out, loads it and compares single fields. Load yields no configuration when a
 * required file is missing or a value is refused, and then the error text says which file or key
 * was at fault. The packaged file is held against the same defaults, so the two cannot drift apart
 * unnoticed.
 */
#include "app/DeploymentConfig.h"

#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(DeploymentConfigTest, MissingOptionalFileGivesTheDefaults)
{
    TempDir dir;
    QString error;
    // The file is never written. Both loads in this test see the same missing file, and only the
    // second argument, whether it is required, changes the outcome.
    const auto config = DeploymentConfig::Load(dir.file("deployment.ini"), false, &error);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->scrambleKey, QStringLiteral("kjwqrtb470m"));
    EXPECT_TRUE(config->baseUrl.endsWith(QStringLiteral("/svo/")));

    EXPECT_FALSE(DeploymentConfig::Load(dir.file("deployment.ini"), true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("deployment.ini")));
}

TEST(DeploymentConfigTest, ReadsEveryKeyAndKeepsDefaultsForMissingOnes)
{
    TempDir dir;
    // help_url is left out on purpose, to show that a missing key keeps its default while its
    // neighbours are read.
    dir.write("sub/deployment.ini",
              "[service]\n"
              "base_url = https://127.0.0.1:8443/svo/\n"
              "access_key = ak-123\n"
              "envelope_key = 0123456789abcdef\n"
              "ca_bundle = ca.pem\n"
              "[client]\n"
              "scramble_key = other\n");
    QString error;
    const auto config = DeploymentConfig::Load(dir.file("sub/deployment.ini"), true, &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->baseUrl, QStringLiteral("https://127.0.0.1:8443/svo/"));
    EXPECT_EQ(config->accessKey, QStringLiteral("ak-123"));
    // Sixteen characters are given and the first twelve are kept.
    EXPECT_EQ(config->envelopeKey, QByteArray("0123456789ab"));
    // A relative name is resolved against the folder of the INI file, not the current directory.
    EXPECT_EQ(config->caBundle, dir.file("sub/ca.pem"));
    EXPECT_EQ(config->scrambleKey, QStringLiteral("other"));
    EXPECT_EQ(config->helpUrl, DeploymentConfig().helpUrl);
}

TEST(DeploymentConfigTest, TheUpdateAddressFollowsTheWebSiteUnlessNamed)
{
    struct Case {
        const char* name;
        const char* content;
        const char* expected;
    };
    // Without update_url the address is web_site plus a fixed download path; with it, web_site
    // plays no part.
    const Case cases[] = {
        // Exactly the address the update offer opened before the key existed.
        { "no file", nullptr, "https://www.sarvelo-vezedevu.com/download/SVO_Portable_Setup.exe" },
        { "no keys", "[service]\n", "https://www.sarvelo-vezedevu.com/download/SVO_Portable_Setup.exe" },
        { "another web site",
          "[service]\nweb_site = https://mirror.test\n",
          "https://mirror.test/download/SVO_Portable_Setup.exe" },
        { "named",
          "[service]\nweb_site = https://mirror.test\nupdate_url = https://mirror.test/sarvelo.deb\n",
          "https://mirror.test/sarvelo.deb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A null content means no file at all, which Load accepts here because the file is
        // optional.
        if (c.content) {
            ASSERT_TRUE(dir.write("deployment.ini", c.content));
        }
        QString error;
        const auto config = DeploymentConfig::Load(dir.file("deployment.ini"), false, &error);
        ASSERT_TRUE(config) << error.toStdString();
        EXPECT_EQ(config->updateUrl, QString::fromLatin1(c.expected));
    }
    // A configuration that did not come from Load must hold the same address.
    EXPECT_EQ(DeploymentConfig().updateUrl,
              QStringLiteral("https://www.sarvelo-vezedevu.com/download/SVO_Portable_Setup.exe"));
}

TEST(DeploymentConfigTest, TheInstalledFileShowsEveryKeyWithItsBuiltInValue)
{
    QFile installed(QStringLiteral(SVO_PACKAGING_DIR "/deployment.ini"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(installed.readAll());

    // Uncommented, its lines must name what the program reads and change nothing.
    static const QRegularExpression commentedKey(QStringLiteral("^;(\\w+ =.*)$"), QRegularExpression::MultilineOption);
    QString uncommented = text;
    // Only the semicolon goes, so ";web_site = x" becomes "web_site = x"; section headers stay as
    // they are.
    uncommented.replace(commentedKey, QStringLiteral("\\1"));
    QStringList keys;
    for (auto match = commentedKey.globalMatch(text); match.hasNext();) {
        keys << match.next().captured(1).section(QLatin1Char(' '), 0, 0);
    }
    // The order counts too. A new key must be added to the packaged file and to this list.
    EXPECT_EQ(keys,
              (QStringList { "base_url",
                             "access_key",
                             "envelope_key",
                             "ca_bundle",
                             "web_site",
                             "help_url",
                             "update_url",
                             "scramble_key" }));

    TempDir dir;
    ASSERT_TRUE(dir.write("deployment.ini", uncommented.toUtf8()));
    QString error;
    const auto config = DeploymentConfig::Load(dir.file("deployment.ini"), true, &error);
    ASSERT_TRUE(config) << error.toStdString();
    const DeploymentConfig builtIn;
    // Compared field by field, so a stale value in the packaged file shows up under its own name.
    EXPECT_EQ(config->baseUrl, builtIn.baseUrl);
    EXPECT_EQ(config->accessKey, builtIn.accessKey);
    EXPECT_EQ(config->envelopeKey, builtIn.envelopeKey);
    EXPECT_EQ(config->caBundle, builtIn.caBundle);
    EXPECT_EQ(config->webSite, builtIn.webSite);
    EXPECT_EQ(config->helpUrl, builtIn.helpUrl);
    EXPECT_EQ(config->updateUrl, builtIn.updateUrl);
    EXPECT_EQ(config->scrambleKey, builtIn.scrambleKey);
}

TEST(DeploymentConfigTest, ValuesWithControlCharactersAreRefused)
{
    TempDir dir;
    // An escape character within the value. The whole load is refused, rather than the one key
    // falling back to its default.
    dir.write("deployment.ini", "[service]\naccess_key = ak\x1b[2J\n");
    QString error;
    EXPECT_FALSE(DeploymentConfig::Load(dir.file("deployment.ini"), true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("control characters in access_key"))) << error.toStdString();
}

} // namespace
