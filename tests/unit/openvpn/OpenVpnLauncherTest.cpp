/*
 * Checks what OpenVpnLauncher hands to its start callback, without starting a process. Each test
 * puts configurations into a temporary working folder, gives the launcher a callback that records
 * the call, and then looks at the return value of Launch and at the record. The configuration must
 * arrive already vetted, as input for the program, and when there is none, it is refused or
 * OpenVPN is not found, the callback must not run.
 */
#include "openvpn/OpenVpnLauncher.h"

#include "openvpn/OpenVpnFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// What one call of the start callback received, kept for comparison after Launch has returned.
struct Start {
    QString program;
    QStringList arguments;
    QByteArray input;
};

TEST(OpenVpnLauncherTest, StartsOpenVpnElevatedOnTheFirstConfiguration)
{
    TempDir work;
    const QString config = QString::fromUtf16(OpenVpnFiles::ConfigFolder);
    std::vector<Start> starts;
    const OpenVpnLauncher launcher(
        work.path(),
        [&starts](const QString& program, const QStringList& arguments, const QByteArray& input) {
            starts.push_back({ program, arguments, input });
            return true;
        },
        QStringLiteral("/usr/sbin/openvpn"));

    EXPECT_FALSE(launcher.Launch()) << "nothing to start without a configuration";
    EXPECT_TRUE(starts.empty());

    // The file b-server.ovpn is written first, yet a-server.ovpn must be chosen: the order goes by
    // name, not by creation.
    ASSERT_TRUE(work.write(config + "/b-server.ovpn", "client\n"));
    ASSERT_TRUE(work.write(config + "/a-server.ovpn", "client\ntls-auth keys/ta.key 1\nup up.sh\n"));
    ASSERT_TRUE(work.write(config + "/keys/ta.key", "key"));
    EXPECT_TRUE(launcher.Launch());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, QStringLiteral("pkexec"));
    // OpenVPN is told to read its configuration from stdin, so the elevated process is given no
    // path into the user's folder.
    EXPECT_EQ(starts[0].arguments,
              (QStringList { QStringLiteral("/usr/sbin/openvpn"),
                             QStringLiteral("--config"),
                             QStringLiteral("stdin"),
                             QStringLiteral("--script-security"),
                             QStringLiteral("1") }))
        << "nothing is read from the configuration's folder";
    // The key file is already inline and the up line is gone, so this is the vetted text and not
    // the file's own.
    EXPECT_EQ(starts[0].input,
              QByteArray("client\n<tls-auth>\nkey\n</tls-auth>\nkey-direction \"1\"\nscript-security 1\n"));
}

TEST(OpenVpnLauncherTest, ARefusedConfigurationStartsNothingAndSaysWhy)
{
    TempDir work;
    ASSERT_TRUE(work.write(QString::fromUtf16(OpenVpnFiles::ConfigFolder) + "/a.ovpn", "client\nconfig b.ovpn\n"));
    // The callback would report success, so a false from Launch cannot stem from it.
    bool started = false;
    const OpenVpnLauncher launcher(
        work.path(),
        [&started](const QString&, const QStringList&, const QByteArray&) { return started = true; },
        QStringLiteral("/usr/sbin/openvpn"));
    QString refusal;
    EXPECT_FALSE(launcher.Launch(&refusal));
    EXPECT_FALSE(started);
    EXPECT_EQ(refusal,
              QStringLiteral("The OpenVPN configuration was not started: the directive \"config\" is not allowed."));
}

TEST(OpenVpnLauncherTest, WithoutOpenVpnNothingStarts)
{
    TempDir work;
    // This configuration is acceptable by itself; what stops the launch is the missing program
    // path in the last argument.
    ASSERT_TRUE(work.write(QString::fromUtf16(OpenVpnFiles::ConfigFolder) + "/a.ovpn", "client\n"));
    bool started = false;
    const OpenVpnLauncher launcher(
        work.path(),
        [&started](const QString&, const QStringList&, const QByteArray&) { return started = true; },
        QString());
    EXPECT_FALSE(launcher.Launch());
    EXPECT_FALSE(started);
}

} // namespace
