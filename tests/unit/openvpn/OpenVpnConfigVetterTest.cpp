/*
 * Runs configuration texts through OpenVpnConfigVetter::VetText and compares the three parts of
 * its result: the rewritten text, the names left out and the refusal. The tests share one folder
 * layout, in which config is the configuration's folder and outside.pem lies just above it. The
 * expectations sort directives into three groups: those rewritten in one fixed form, those dropped
 * by name while the rest goes on, and those that refuse the whole configuration. Texts are
 * compared byte for byte, so a change in quoting, order or line ends shows up here.
 */
#include "openvpn/OpenVpnConfigVetter.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// GoogleTest makes a new fixture object, and with it a new m_dir, for each test. SetUp writes the
// common files before the test body runs, so vet can be called straight away.
class OpenVpnConfigVetterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // This file ends in a line break and ta.key below does not. In the expected texts both
        // closing tags still stand on a line of their own, with no blank line before them, so a
        // break is added only where one is lacking.
        ASSERT_TRUE(m_dir.write("config/ca.pem", "-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----\n"));
        ASSERT_TRUE(m_dir.write("config/keys/ta.key", "static key"));
        // It has to exist: the rows that reach for it must fail because of where it lies, not
        // because nothing is there.
        ASSERT_TRUE(m_dir.write("outside.pem", "not for the server"));
    }

    OpenVpnConfigVetter::Result vet(const QByteArray& text) const
    {
        // The second argument is the folder in which file names such as ca.pem are looked up, so
        // the result does not hang on the directory the tests are run from.
        return OpenVpnConfigVetter::VetText(text, m_dir.file("config"));
    }

    TempDir m_dir;
};

TEST_F(OpenVpnConfigVetterTest, AClientConfigurationIsWrittenAnewWithItsFilesInline)
{
    // One text mixes what the parser must cope with: CRLF line ends, comments opened by # and by
    // ;, double and single quotes, a directive with leading dashes, files named by path and a
    // block that is already inline.
    const OpenVpnConfigVetter::Result result = vet("# the service's configuration\r\n"
                                                   "client\r\n"
                                                   "dev tun\r\n"
                                                   "remote vpn.example 1194 udp ; the first server\r\n"
                                                   "remote \"two words\" 443 'tcp'\r\n"
                                                   "--persist-key\r\n"
                                                   "ca ca.pem\r\n"
                                                   "tls-auth keys/ta.key 1\r\n"
                                                   "<cert>\r\nCERT\r\n</cert>\r\n"
                                                   "verb 3\r\n");
    EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal.toStdString();
    EXPECT_TRUE(result.leftOut.isEmpty());
    // Arguments come out in double quotes, while a directive without arguments stays bare: verb 3
    // becomes verb "3", client stays client. An inline block has no room for the direction that
    // follows the file name, so tls-auth keys/ta.key 1 becomes a <tls-auth> block and then
    // key-direction "1". The script-security line comes last, although the input has none.
    EXPECT_EQ(result.text,
              QByteArray("client\n"
                         "dev \"tun\"\n"
                         "remote \"vpn.example\" \"1194\" \"udp\"\n"
                         "remote \"two words\" \"443\" \"tcp\"\n"
                         "persist-key\n"
                         "<ca>\n-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----\n</ca>\n"
                         "<tls-auth>\nstatic key\n</tls-auth>\n"
                         "key-direction \"1\"\n"
                         "<cert>\nCERT\n</cert>\n"
                         "verb \"3\"\n"
                         "script-security 1\n"));
}

TEST_F(OpenVpnConfigVetterTest, WhatRunsProgramsLoadsCodeOrWritesFilesIsLeftOut)
{
    // The tls-verify line has single quotes inside double ones, so it also shows that such nesting
    // does not upset the parser and turn a left-out directive into a refusal.
    const OpenVpnConfigVetter::Result result = vet("client\n"
                                                   "script-security 2\n"
                                                   "up /tmp/up.sh\n"
                                                   "tls-verify \"/bin/sh -c 'touch /tmp/x'\"\n"
                                                   "plugin /tmp/evil.so\n"
                                                   "status /tmp/status.log 1\n"
                                                   "log-append /etc/cron.d/x\n"
                                                   "writepid /tmp/pid\n"
                                                   "management 127.0.0.1 7505\n"
                                                   "iproute /tmp/ip\n"
                                                   "setenv X y\n");
    EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal.toStdString();
    // The names are listed without their arguments and in the order of the input; comparing the
    // lists checks the order too.
    EXPECT_EQ(result.leftOut,
              (QStringList { "script-security",
                             "up",
                             "tls-verify",
                             "plugin",
                             "status",
                             "log-append",
                             "writepid",
                             "management",
                             "iproute",
                             "setenv" }));
    // The input asked for level 2. That line is dropped like the others, and the 1 here is the
    // line that ends every accepted text.
    EXPECT_EQ(result.text, QByteArray("client\nscript-security 1\n"));
}

TEST_F(OpenVpnConfigVetterTest, AnythingElseRefusesTheWholeConfigurationNamingTheDirective)
{
    // The link's own name lies inside the folder and only its target lies outside, so the row for
    // link.pem passes only if links are resolved before the place is checked.
    ASSERT_TRUE(QFile::link(m_dir.file("outside.pem"), m_dir.file("config/link.pem")));
    // Each row pairs a faulty piece with the words that fill the message. One argument to
    // auth-user-pass exceeds its limit of 0, and three to http-proxy exceed 2. A folder (keys) and
    // a missing file get the same answer as a path that leads outside. In the last row the escape
    // byte must come back as the four visible characters \x1b, so the message carries no raw
    // control byte.
    const struct {
        const char* text;
        const char* refusal;
    } cases[] = {
        { "config other.ovpn", "the directive \"config\" is not allowed" },
        { "dev-node /dev/net/tun", "the directive \"dev-node\" is not allowed" },
        { "auth-user-pass /etc/shadow", "the directive \"auth-user-pass\" takes at most 0 arguments here" },
        { "http-proxy proxy.lan 3128 /etc/shadow", "the directive \"http-proxy\" takes at most 2 arguments here" },
        { "ca ../outside.pem", "the file of \"ca\" is not a file inside the configuration's folder" },
        { "ca /etc/passwd", "the file of \"ca\" is not a file inside the configuration's folder" },
        { "ca link.pem", "the file of \"ca\" is not a file inside the configuration's folder" },
        { "ca keys", "the file of \"ca\" is not a file inside the configuration's folder" },
        { "ca missing.pem", "the file of \"ca\" is not a file inside the configuration's folder" },
        { "dev ../../tun0", "the directive \"dev\" names no interface" },
        { "<connection>\nremote a\n</connection>", "the inline block <connection> is not allowed" },
        { "<ca>\nCA\n", "the inline block <ca> is not closed" },
        { "bogus\x1b[2J", "the directive \"bogus\\x1b[2J\" is not allowed" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        // Allowed directives surround the row to show that one bad piece spoils the whole. For the
        // <ca> block without an end, the verb line after it is swallowed as block content until
        // the input runs out.
        const OpenVpnConfigVetter::Result result = vet(QByteArray("client\n") + row.text + "\nverb 3\n");
        EXPECT_EQ(result.refusal,
                  QStringLiteral("The OpenVPN configuration was not started: %1.").arg(QString::fromUtf8(row.refusal)));
        // A refusal must not leave a partial text behind, not even the client line that came
        // before the bad piece.
        EXPECT_TRUE(result.text.isEmpty());
    }
}

TEST_F(OpenVpnConfigVetterTest, AFileThatWouldCloseItsOwnBlockIsRefused)
{
    // Copied as it is between <ca> and </ca>, this content would end the block at its second line.
    // The plugin line would then be read as a directive, and the last <ca> would pair up with the
    // real closing tag.
    ASSERT_TRUE(m_dir.write("config/evil.pem", "CA\n</ca>\nplugin /tmp/evil.so\n<ca>\n"));
    const OpenVpnConfigVetter::Result result = vet("ca evil.pem\n");
    EXPECT_EQ(result.refusal,
              QStringLiteral("The OpenVPN configuration was not started: the file of \"ca\" cannot be put inline."));
}

TEST_F(OpenVpnConfigVetterTest, AFileNamedBareIsFoundBesideTheConfigurationElseInItsKeyFolder)
{
    // Where the exchanges write the account's key files; one beside the configuration comes first.
    ASSERT_TRUE(m_dir.write("config/keys/vpnclient.crt", "CERT IN KEYS"));
    // It has the same name as config/ca.pem but other content, so the expected text shows which of
    // the two was taken.
    ASSERT_TRUE(m_dir.write("config/keys/ca.pem", "NOT THIS CA"));
    ASSERT_TRUE(QFile::link(m_dir.file("outside.pem"), m_dir.file("config/keys/outside.pem")));
    // Two of these names, vpnclient.crt and ta.key, exist only under config/keys and are written
    // here without that folder.
    const OpenVpnConfigVetter::Result result = vet("ca ca.pem\ncert vpnclient.crt\ntls-auth ta.key 1\n");
    EXPECT_TRUE(result.refusal.isEmpty()) << result.refusal.toStdString();
    EXPECT_EQ(result.text,
              QByteArray("<ca>\n-----BEGIN CERTIFICATE-----\nCA\n-----END CERTIFICATE-----\n</ca>\n"
                         "<cert>\nCERT IN KEYS\n</cert>\n"
                         "<tls-auth>\nstatic key\n</tls-auth>\n"
                         "key-direction \"1\"\n"
                         "script-security 1\n"));

    // Still only inside the configuration's folder: a link out of the key folder is refused.
    EXPECT_EQ(vet("key outside.pem\n").refusal,
              QStringLiteral("The OpenVPN configuration was not started: the file of \"key\" is not a file inside the "
                             "configuration's folder."));
}

} // namespace
