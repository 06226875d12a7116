#include "app/DeploymentConfig.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(DeploymentConfigTest, MissingOptionalFileGivesTheDefaults)
{
    TempDir dir;
    QString error;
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
    EXPECT_EQ(config->envelopeKey, QByteArray("0123456789ab"));
    EXPECT_EQ(config->caBundle, dir.file("sub/ca.pem"));
    EXPECT_EQ(config->scrambleKey, QStringLiteral("other"));
    EXPECT_EQ(config->helpUrl, DeploymentConfig().helpUrl);
}

TEST(DeploymentConfigTest, ValuesWithControlCharactersAreRefused)
{
    TempDir dir;
    dir.write("deployment.ini", "[service]\naccess_key = ak\x1b[2J\n");
    QString error;
    EXPECT_FALSE(DeploymentConfig::Load(dir.file("deployment.ini"), true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("control characters in access_key"))) << error.toStdString();
}

} // namespace
