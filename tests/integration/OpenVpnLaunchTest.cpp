#include "openvpn/OpenVpnFiles.h"
#include "openvpn/OpenVpnLauncher.h"

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

/**
 * The real OpenVPN on loopback, both ends on "dev null": a server of the test's own, and the
 * client started the way the launcher starts it, with a shell in place of pkexec that records
 * the client's process id and output. The tests run as root, as OpenVPN would after pkexec.
 */
class OpenVpnLaunchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_openVpn = OpenVpnLauncher::FindOpenVpn();
        ASSERT_FALSE(m_openVpn.isEmpty()) << "openvpn is missing: scripts/setup installs it";
        ASSERT_EQ(QProcess::execute(QStringLiteral(SVO_SOURCE_DIR "/tests/support/make_openvpn_pki.sh"),
                                    { m_dir.file("pki") }),
                  0);
        // An empty name gives the folder itself. It has to exist before the copies below, as
        // QFile::copy makes no folders.
        QDir().mkpath(config(QString()));
        for (const char* name : { "ca.pem", "client.pem", "client.key" }) {
            ASSERT_TRUE(QFile::copy(m_dir.file(QStringLiteral("pki/") + name), config(name)));
        }
        m_port = FreePort();
        const QString pki = m_dir.file("pki");
        // Puts errors into the same stream, so that the text shown when the wait fails holds them
        // too.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(m_openVpn,
                       { "--dev",
                         "null",
                         "--proto",
                         "tcp-server",
                         "--local",
                         "127.0.0.1",
                         "--lport",
                         QString::number(m_port),
                         "--tls-server",
                         "--ca",
                         pki + "/ca.pem",
                         "--cert",
                         pki + "/server.pem",
                         "--key",
                         pki + "/server.key",
                         "--dh",
                         "none",
                         "--verb",
                         "3" });
        ASSERT_TRUE(m_server.waitForStarted());
        QByteArray output;
        // The client may only start once the server listens. Each readAll() takes the text out of
        // the process, so it is gathered in one place, or a line split over two reads would be
        // missed.
        ASSERT_TRUE(WaitUntil(
            [&] {
                output += m_server.readAll();
                return output.contains("Listening for incoming TCP connection");
            },
            30s))
            << output.toStdString();
    }

    void TearDown() override
    {
        const QByteArray pid = m_dir.read("client.pid").trimmed();
        // After a refused launch there is no pid file. An empty text would convert to 0, and
        // kill(0, SIGTERM) would signal the test's own process group.
        if (!pid.isEmpty()) {
            kill(pid.toInt(), SIGTERM);
            // Signal 0 is not delivered; the call only asks whether the process exists and fails
            // once it is gone.
            WaitUntil([&] { return kill(pid.toInt(), 0) != 0; }, 30s);
        }
        m_server.terminate();
        m_server.waitForFinished(30000);
    }

    /** A file of the configuration folder, as the service's archive leaves it. */
    static QString inConfig(const QString& name)
    {
        return QString::fromUtf16(OpenVpnFiles::ConfigFolder) + u'/' + name;
    }
    QString config(const QString& name) const { return m_dir.file(inConfig(name)); }

    /** The launcher with a shell for pkexec: it records the client's pid and output, then becomes the client. */
    OpenVpnLauncher launcher() const
    {
        // $$ is the shell's own process id, and exec puts the client in the shell's place under
        // the same id, so the recorded number is the client's. Both paths go into one arg() call,
        // so a "%2" within the first would not be replaced.
        const QString shell = QStringLiteral("echo $$ > '%1'; exec \"$@\" > '%2' 2>&1")
                                  .arg(m_dir.file("client.pid"), m_dir.file("client.log"));
        // The last "sh" becomes $0. Without it the first word the launcher adds would take that
        // place and be missing from "$@".
        return OpenVpnLauncher(m_dir.path(), {}, m_openVpn, { "/bin/sh", "-c", shell, "sh" });
    }

    // The lines of the test come after a configuration that connects by itself. The key files are
    // named without a path, since SetUp copied them into the configuration folder.
    QByteArray clientConfig(const QByteArray& more) const
    {
        return "tls-client\ndev null\nproto tcp-client\nremote 127.0.0.1 " + QByteArray::number(m_port)
               + "\nnobind\nca ca.pem\ncert client.pem\nkey client.key\nremote-cert-tls server\nverb 4\n" + more;
    }

    TempDir m_dir;
    QString m_openVpn;
    quint16 m_port = 0;
    QProcess m_server;
};

TEST_F(OpenVpnLaunchTest, AHostileConfigurationConnectsWithoutRunningWritingOrLoadingAnything)
{
    const QString marker = m_dir.file("ran-as-root");
    const QByteArray script = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n";
    ASSERT_TRUE(m_dir.write(inConfig("up.sh"), script));
    // Executable, so that a missing marker cannot be put down to the file's mode.
    QFile::setPermissions(config("up.sh"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString plugin = QStringLiteral("/usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so");
    // The script is hooked to several points of a connection, and the last three directives each
    // name a file to be written, so every attempt would leave something to find.
    const QByteArray hostile = "script-security 2\nup up.sh\ntls-verify up.sh\nipchange up.sh\nroute-up up.sh\n"
                               "plugin "
                               + plugin.toUtf8() + " up.sh\nstatus " + m_dir.file("status.log").toUtf8()
                               + " 1\nwritepid " + m_dir.file("written.pid").toUtf8() + "\nlog-append "
                               + m_dir.file("openvpn.log").toUtf8() + "\n";
    ASSERT_TRUE(m_dir.write(inConfig("service.ovpn"), clientConfig(hostile)));

    QString refusal;
    ASSERT_TRUE(launcher().Launch(&refusal)) << refusal.toStdString();
    // The checks below mean something only after a full connection; before that, the hooks might
    // merely not have had their turn.
    EXPECT_TRUE(WaitUntil([&] { return m_dir.read("client.log").contains("Initialization Sequence Completed"); }, 60s))
        << m_dir.read("client.log").toStdString();

    const QByteArray log = m_dir.read("client.log");
    EXPECT_FALSE(QFile::exists(marker)) << "no script ran";
    EXPECT_FALSE(log.contains("PLUGIN")) << "no plugin was loaded";
    for (const char* written : { "status.log", "written.pid", "openvpn.log" }) {
        EXPECT_FALSE(m_dir.exists(written)) << written;
    }
}

// Here the launcher refuses as a whole, whereas the directives of the test above leave the client
// to start. The file more.ovpn is never made: the directive's name is enough for the refusal.
TEST_F(OpenVpnLaunchTest, AConfigurationThatNeedsARefusedDirectiveStartsNothing)
{
    ASSERT_TRUE(
        m_dir.write(inConfig("service.ovpn"), clientConfig("config " + m_dir.file("more.ovpn").toUtf8() + "\n")));
    QString refusal;
    EXPECT_FALSE(launcher().Launch(&refusal));
    EXPECT_EQ(refusal,
              QStringLiteral("The OpenVPN configuration was not started: the directive \"config\" is not allowed."));
    // The shell writes this file before anything else, so its absence shows that not even the
    // shell ran.
    EXPECT_FALSE(m_dir.exists("client.pid")) << "nothing was started";
}

} // namespace
