/*
 * Exercises the server list from the text of one line to the key files on disk. ParseServerLine
 * splits a line at semicolons into a ServerInfo, a host key and a fault text; Load does this for a
 * whole list, keeps the servers without a fault and stores their host keys in a folder, in files
 * named after destIp. Tests that look at these files call HostKeyFiles::Flush first.
 */
#include "service/ServerList.h"

#include "app/HostKeyFiles.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

ServerInfo server(const QString& destIp, const QString& remoteIp = {}, uint16_t port = 0)
{
    ServerInfo info;
    info.destIp = destIp;
    info.remoteIp = remoteIp;
    info.port = port;
    return info;
}

struct LineCase {
    const char* name;
    QString line;
    QStringList fields; // destIp, remoteIp, extra1, extra2, country, comment
    uint16_t port;
    uint16_t sshPort;
    QString hostKey;
    bool usable;
};

TEST(ServerListTest, ParsesEachLineIntoARecordAndItsHostKey)
{
    // A field with no semicolon after it is empty, and the search then restarts at the beginning.
    // For "a;b;c" this gives destIp a, remoteIp b and an empty port; from the start again, sshPort
    // reads a as 0, extra1 is b and extra2 is empty; once more, country is a, comment is b, and
    // the key is the remaining c.
    const std::vector<LineCase> cases {
        { "complete",
          QStringLiteral("10.0.0.1;10.0.0.2;3128;22;a;b;DE;Frankfurt;0x03,0xab"),
          { "10.0.0.1", "10.0.0.2", "a", "b", "DE", "Frankfurt" },
          3128,
          22,
          QStringLiteral("0x03,0xab"),
          true },
        { "key with semicolons",
          QStringLiteral("h;r;1;2;;;US;c;k;e;y"),
          { "h", "r", "", "", "US", "c" },
          1,
          2,
          QStringLiteral("k;e;y"),
          true },
        { "no key", QStringLiteral("h;r;1;2;;;US;c;"), { "h", "r", "", "", "US", "c" }, 1, 2, QString(), true },
        { "numbers read like atoi",
          QStringLiteral("h;r; 80x;22z;;;US;c;0"),
          { "h", "r", "", "", "US", "c" },
          80,
          22,
          QStringLiteral("0"),
          true },
        { "negative port",
          QStringLiteral("h;r;80;-1;;;US;c;0"),
          { "h", "r", "", "", "US", "c" },
          80,
          65535,
          "0",
          false },
        { "ports beyond 16 bits",
          QStringLiteral("h;r;65537;70000;;;US;c;0"),
          { "h", "r", "", "", "US", "c" },
          1,
          4464,
          QStringLiteral("0"),
          false },
        // Without a semicolon, each following field is searched from the start again.
        { "no semicolon",
          QStringLiteral("just text"),
          { "", "", "", "", "", "" },
          0,
          0,
          QStringLiteral("just text"),
          false },
        { "three fields", QStringLiteral("a;b;c"), { "a", "b", "b", "", "a", "b" }, 0, 0, QStringLiteral("c"), true },
        { "empty", QString(), { "", "", "", "", "", "" }, 0, 0, QString(), false },
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerList::ServerLine line = ServerList::ParseServerLine(c.line);
        const ServerInfo& info = line.server;
        EXPECT_EQ((QStringList { info.destIp, info.remoteIp, info.extra1, info.extra2, info.country, info.comment }),
                  c.fields);
        // Ports are cut to 16 bits: -1 becomes 65535, 65537 becomes 1 and 70000 becomes 4464.
        // Those lines are still expected to have a fault, although 1 is a usable port in another
        // row, so the range has to be judged on the number before the cut.
        EXPECT_EQ(info.port, c.port);
        EXPECT_EQ(info.sshPort, c.sshPort);
        EXPECT_EQ(info.responseTime, -1);
        EXPECT_EQ(line.hostKey, c.hostKey);
        EXPECT_EQ(line.fault.isEmpty(), c.usable) << line.fault.toStdString();
    }
}

TEST(ServerListTest, OnlyHostNamesAndAddressesAreUsable)
{
    // Accepted are host names, dotted IPv4 and bare IPv6 without brackets, port or zone. The last
    // row is a label of 64 letters, one more than the 63 that DNS allows.
    const std::vector<std::pair<QString, bool>> addresses {
        { QStringLiteral("10.0.0.1"), true },
        { QStringLiteral("proxy-1.example.com"), true },
        { QStringLiteral("2001:db8::1"), true },
        { QStringLiteral("::ffff:10.0.0.1"), true },
        { QStringLiteral("10.0.0.1\nlisten-address :8318"), false },
        { QStringLiteral("10.0.0.1\r"), false },
        { QStringLiteral("10.0.0.1") + QChar(0) + QStringLiteral("x"), false },
        { QStringLiteral("10.0.0.1 "), false },
        { QStringLiteral("10.0.0.1:3128"), false },
        { QStringLiteral("[2001:db8::1]"), false },
        { QStringLiteral("fe80::1%eth0"), false },
        { QStringLiteral("010.0.0.1"), false }, // read as octal by the resolver
        { QStringLiteral("1.2.3"), false }, // read as 1.2.0.3
        { QStringLiteral("256.0.0.1"), false },
        { QStringLiteral("-host.example"), false },
        { QStringLiteral("a..b"), false },
        { QStringLiteral("%1"), false },
        { QStringLiteral("../escape"), false },
        { QStringLiteral("x\x1b[2J"), false },
        { QString(64, QLatin1Char('a')), false },
    };
    for (const auto& [address, usable] : addresses) {
        SCOPED_TRACE(address.toStdString());
        // The address takes each of the two places in turn while the other holds a good one, so a
        // fault can come from it alone.
        EXPECT_EQ(ServerList::ParseServerLine(address + QStringLiteral(";10.0.0.2;3128;22;;;DE;c;0")).fault.isEmpty(),
                  usable);
        EXPECT_EQ(
            ServerList::ParseServerLine(QStringLiteral("10.0.0.1;") + address + QStringLiteral(";3128;22;;;DE;c;0"))
                .fault.isEmpty(),
            usable);
    }
}

TEST(ServerListTest, NoServerIsNamedLikeTheAccountsKeyFiles)
{
    TempDir dir;
    ASSERT_TRUE(dir.write("sshhostkeys/puser.ppk", "the account's key"));
    ASSERT_TRUE(dir.write("sshhostkeys/public_key", "the account's key"));
    ServerList list(dir.file("sshhostkeys"));
    // The first three names would select an existing file in the key folder, the second one where
    // file names ignore case. The last server shows that the lines before it are dropped singly
    // and not with the whole list.
    list.Load("puser.ppk;10.0.0.2;3128;22;;;DE;c;0x01\r\n"
              "PUSER.PPK;10.0.0.2;3128;22;;;DE;c;0x01\r\n"
              "public_key;10.0.0.2;3128;22;;;DE;c;0x01\r\n"
              "10.0.0.1;10.0.0.2;3128;22;;;DE;c;0x01\r\n");
    HostKeyFiles::Flush();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(dir.read("sshhostkeys/puser.ppk"), QByteArray("the account's key"));
    EXPECT_EQ(dir.read("sshhostkeys/public_key"), QByteArray("the account's key"));
}

TEST(ServerListTest, ASkippedServerIsLoggedOnOneEscapedLine)
{
    TempDir dir;
    LogCapture log;
    ServerList list(dir.file("sshhostkeys"));
    // A lone line feed does not end a list line, so it arrives inside remoteIp. That makes the
    // address unusable and puts control characters into the text to be logged.
    list.Load("10.0.0.1;10.0.0.2\nCurrent time: forged\x1b[2J;3128;22;;;DE;c;0\r\n"
              "10.0.0.3;10.0.0.4;3128;22;;;NL;c;0\r\n");
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->destIp, QStringLiteral("10.0.0.3"));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text().toStdString();
    EXPECT_EQ(lines[0].find_first_of("\n\x1b"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("10.0.0.2\\nCurrent time: forged\\x1b[2J"), std::string::npos) << lines[0];
}

TEST(ServerListTest, LoadSplitsAtCrLfOnlyAndDropsTheCipherPadding)
{
    TempDir dir;
    ServerList list(dir.file("sshhostkeys"));
    // The last line has no CR LF and runs straight into five zero bytes. They have to be removed,
    // or they would end up in the third host key, which is the last field.
    const QByteArray text = QByteArray("1.1.1.1;r1;1;22;;;DE;one\rstill one;0x01,0x02\r\n"
                                       "2.2.2.2;r2;2;22;;;NL;two\nstill two;0\r\n"
                                       "3.3.3.3;r3;3;22;;;US;three;0x03,0x04")
                            + QByteArray(5, '\0');
    ASSERT_TRUE(list.Load(text));
    HostKeyFiles::Flush();
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0)->comment, QStringLiteral("one\rstill one"));
    EXPECT_EQ(list.GetAt(1)->comment, QStringLiteral("two\nstill two"));
    EXPECT_EQ(list.GetAt(2)->destIp, QStringLiteral("3.3.3.3"));
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(dir.read("sshhostkeys/1.1.1.1"), QByteArray("0x01,0x02"));
    EXPECT_EQ(dir.read("sshhostkeys/3.3.3.3"), QByteArray("0x03,0x04"));
    EXPECT_FALSE(dir.exists("sshhostkeys/2.2.2.2")) << "\"0\" means no key";
}

TEST(ServerListTest, HostileListsGiveNoServersOrHarmlessOnes)
{
    TempDir dir;
    ServerList list(dir.file("sshhostkeys"));
    EXPECT_TRUE(list.Load(QByteArray(64, '\0')));
    HostKeyFiles::Flush();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(dir.exists("sshhostkeys"));

    // As file names, the first would lead beside the key folder, the second into a subfolder and
    // the third to the parent; none may leave a file.
    list.Load("../escape;r;1;2;;;DE;c;0x01,0x02\r\n"
              "a/b;r;1;2;;;DE;c;0x01,0x02\r\n"
              "..;r;1;2;;;DE;c;0x01,0x02\r\n");
    HostKeyFiles::Flush();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(dir.exists("escape"));
    EXPECT_FALSE(dir.exists("sshhostkeys/a/b"));
    EXPECT_EQ(QDir(dir.file("sshhostkeys")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST(ServerListTest, HostKeysOfAddressesStartingWithAColonLandInTheFolder)
{
    TempDir dir;
    const QString previous = QDir::currentPath();
    // Qt takes a path that starts with a colon for a resource, and a bare name for a file in the
    // current folder. An empty folder made current for the test would show a key file that went
    // astray.
    ASSERT_TRUE(QDir().mkpath(dir.file("current")));
    ASSERT_TRUE(QDir::setCurrent(dir.file("current")));
    ServerList list(dir.file("sshhostkeys"));
    list.Load("::1;::1;8888;22;;;DE;loopback;0x03,0xab\r\n::ffff:10.0.0.1;r;1;2;;;DE;c;0x01,0x02\r\n");
    HostKeyFiles::Flush();
    // The current folder belongs to the whole process, so it is put back before the checks.
    ASSERT_TRUE(QDir::setCurrent(previous));

    EXPECT_EQ(dir.read("sshhostkeys/::1"), QByteArray("0x03,0xab"));
    EXPECT_EQ(dir.read("sshhostkeys/::ffff:10.0.0.1"), QByteArray("0x01,0x02"));
    EXPECT_EQ(QDir(dir.file("current")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST(ServerListTest, HostKeysOutliveClearAndTheLastLineWins)
{
    TempDir dir;
    ServerList list(dir.file("sshhostkeys"));
    // Both lines name the host h with different keys, and the second key replaces the first in the
    // file and in HostKeys.
    list.Load("h;r;1;2;;;DE;c;0x01,0x02\r\nh;r2;1;2;;;DE;c;0x01,0x03\r\n");
    HostKeyFiles::Flush();
    EXPECT_EQ(dir.read("sshhostkeys/h"), QByteArray("0x01,0x03"));
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFlag(QStringLiteral("DE")), 0);
    list.Load("other;r;1;2;;;NL;c;0\r\n");
    EXPECT_EQ(list.HostKeys().at(QStringLiteral("h")), QStringLiteral("0x01,0x03"));
    EXPECT_EQ(list.GetFlag(QStringLiteral("NL")), 284);
}

TEST(ServerListTest, CountriesAndFlags)
{
    EXPECT_EQ(ServerList::Countries().size(), 42u);
    QString name;
    EXPECT_TRUE(ServerList::GetCountryName(QStringLiteral("CH"), name));
    EXPECT_EQ(name, QStringLiteral("Switzerland"));
    EXPECT_FALSE(ServerList::GetCountryName(QStringLiteral("de"), name));
    EXPECT_FALSE(ServerList::GetCountryName(QStringLiteral("XX"), name));

    // Lower-case uk and the empty code share 292 with IN and NZ: codes are matched by case, and an
    // unmatched one still gets a number.
    const std::vector<std::pair<const char*, int>> flags {
        { "AT", 293 }, { "UK", 285 }, { "US", 286 }, { "IS", 251 },
        { "IN", 292 }, { "NZ", 292 }, { "uk", 292 }, { "", 292 },
    };
    for (const auto& [code, flag] : flags) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ServerList::FlagResource(QString::fromLatin1(code)), flag);
    }
}

TEST(ServerListTest, RecordsStayInPlaceWhileServersAreAdded)
{
    ServerList list(QString {});
    list.Add(server(QStringLiteral("first")));
    // The pointer is kept across a thousand additions, which would leave it dangling if the
    // records were held in storage that moves them as it grows.
    const ServerInfo* first = list.GetAt(0);
    for (int i = 0; i < 1000; ++i) {
        list.Add(server(QString::number(i)));
    }
    EXPECT_EQ(first, list.GetAt(0));
    EXPECT_EQ(first->destIp, QStringLiteral("first"));
}

TEST(ServerListTest, SameServerMeansSameProxy)
{
    const ServerInfo a = server(QStringLiteral("d1"), QStringLiteral("10.0.0.1"), 3128);
    EXPECT_TRUE(a.IsSameServer(server(QStringLiteral("d2"), QStringLiteral("10.0.0.1"), 3128)));
    EXPECT_FALSE(a.IsSameServer(server(QStringLiteral("d1"), QStringLiteral("10.0.0.1"), 3129)));
    EXPECT_FALSE(a.IsSameServer(server(QStringLiteral("d1"), QStringLiteral("10.0.0.10"), 3128)));
}

} // namespace
