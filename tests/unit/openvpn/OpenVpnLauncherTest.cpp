#include "openvpn/OpenVpnLauncher.h"

#include "openvpn/OpenVpnFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

struct Start {
    QString program;
    QStringList arguments;
};

TEST(OpenVpnLauncherTest, StartsOpenVpnElevatedOnTheFirstConfiguration)
{
    TempDir work;
    const QString config = QString::fromUtf16(OpenVpnFiles::ConfigFolder);
    std::vector<Start> starts;
    const OpenVpnLauncher launcher(
        work.path(),
        [&starts](const QString& program, const QStringList& arguments) {
            starts.push_back({ program, arguments });
            return true;
        },
        QStringLiteral("/usr/sbin/openvpn"));

    EXPECT_FALSE(launcher.Launch()) << "nothing to start without a configuration";
    EXPECT_TRUE(starts.empty());

    ASSERT_TRUE(work.write(config + "/b-server.ovpn", "client\n"));
    ASSERT_TRUE(work.write(config + "/a-server.ovpn", "client\n"));
    ASSERT_TRUE(work.write(config + "/keys/ta.key", "key"));
    EXPECT_TRUE(launcher.Launch());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, QStringLiteral("pkexec"));
    EXPECT_EQ(starts[0].arguments,
              (QStringList { QStringLiteral("/usr/sbin/openvpn"),
                             QStringLiteral("--cd"),
                             work.file(config),
                             QStringLiteral("--config"),
                             work.file(config + "/a-server.ovpn") }));
}

TEST(OpenVpnLauncherTest, WithoutOpenVpnNothingStarts)
{
    TempDir work;
    ASSERT_TRUE(work.write(QString::fromUtf16(OpenVpnFiles::ConfigFolder) + "/a.ovpn", "client\n"));
    bool started = false;
    const OpenVpnLauncher launcher(
        work.path(), [&started](const QString&, const QStringList&) { return started = true; }, QString());
    EXPECT_FALSE(launcher.Launch());
    EXPECT_FALSE(started);
}

} // namespace
