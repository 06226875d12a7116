/*
 * Drives SystemProxyOverride against a fake system proxy, with its backup file in a temporary
 * directory, and checks three results: the settings left behind, the file on disk and the log
 * lines. A test puts settings into m_system, then SetIeProxy reads them, may keep them as a backup
 * and writes the local proxy over them; DisableIeProxy later writes the backup, or a direct
 * connection, and drops the file. RestoreAfterCrash does the giving back from the directory alone,
 * so its tests prepare a file first. The parameterized suites repeat one sequence over a table of
 * rows, each on a fresh fixture.
 */
#include "proxy/SystemProxyOverride.h"

#include "fakes/FakeSystemProxy.h"
#include "proxy/ProxyBackupFile.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

using testing::Contains;
using testing::ElementsAre;

constexpr uint32_t Direct = SystemProxyValue::Direct;
constexpr uint32_t Proxy = SystemProxyValue::Proxy;
constexpr uint32_t AutoProxyUrl = SystemProxyValue::AutoProxyUrl;
constexpr uint32_t AutoDetect = SystemProxyValue::AutoDetect;

// The expected log lines spell this address out again, and one Cycle row adds a semicolon to it,
// so a change here has to be made there too.
const QString Local = QStringLiteral("127.0.0.1:8318");

SystemProxyValue
settings(uint32_t flags, const QString& server = {}, const QString& bypass = {}, const QString& native = {})
{
    return SystemProxyValue { flags, server, bypass, native };
}

// What a connection to Local must leave behind. The tests pass just the server; the Direct flag
// and the <local> bypass are added by SetIeProxy itself.
const SystemProxyValue Ours = settings(Direct | Proxy, Local, QStringLiteral("<local>"));
const SystemProxyValue UserProxy = settings(Direct | Proxy, QStringLiteral("10.9.8.7:3128"), QStringLiteral("*.corp"));
// The one constant with native text, so tests that back it up also carry that field there and
// back.
const SystemProxyValue Pac = settings(Direct | AutoProxyUrl, {}, {}, QStringLiteral("{\"desktop\":\"own keys\"}"));
const SystemProxyValue NoProxy = settings(Direct);

// These lines tell which way SetIeProxy went. Enabled is followed by Store or DontBackup, while
// NotSet stands alone. NotSet does not mean that nothing is kept: a PAC script has no Proxy flag
// and logs NotSet, yet it is given back on disconnection.
const std::string Enabled = "Info: CProxyIe::SetIeProxy proxy info retrieved proxy is enabled";
const std::string Store = "Info: CProxyIe::SetIeProxy store old proxy";
const std::string DontBackup = "Info: CProxyIe::SetIeProxy dont backup old proxy";
const std::string NotSet = "Info: CProxyIe::SetIeProxy old proxy could not be retrieved or is not set";
const std::string RestoredAfterCrash =
    "Info: CProxyIe::RestoreAfterCrash restored the proxy settings of before the crash";

// Member order matters: m_ie is built from m_system and work(), so the directory and the fake must
// be declared before it. Destruction runs the other way round, which ends m_ie while both still
// exist.
class SystemProxyOverrideTest : public testing::Test
{
protected:
    QString work() const { return m_dir.path(); }
    // A new object on the same directory at each call, so the checks look at the disk and not at
    // what m_ie remembers.
    ProxyBackupFile backupFile() const { return ProxyBackupFile(work()); }

    TempDir m_dir;
    FakeSystemProxy m_system;
    LogCapture m_log;
    SystemProxyOverride m_ie { m_system, work() };
};

// One connection and its disconnection, for whatever the user had before.
struct Cycle {
    const char* name;
    SystemProxyValue before;
    int connects;
    // Kept apart from before because the two can differ: when Ours is found with no backup, the
    // result is a direct connection.
    SystemProxyValue after;
    // In log order over all the connects of the row, so two connects give the decisions of both.
    std::vector<std::string> decisions;
};

// GoogleTest finds this overload through the argument's type and prints the row's name in failure
// messages in place of a dump of its bytes.
void PrintTo(const Cycle& cycle, std::ostream* os)
{
    *os << cycle.name;
}

class SystemProxyOverrideCycleTest : public SystemProxyOverrideTest, public testing::WithParamInterface<Cycle>
{
};

TEST_P(SystemProxyOverrideCycleTest, GivesBackWhatTheUserHad)
{
    const Cycle& cycle = GetParam();
    m_system.lan() = cycle.before;

    // From the second pass on, the settings found are Ours. They must not replace the backup taken
    // in the first pass, or the user's settings would be lost.
    for (int i = 0; i < cycle.connects; ++i) {
        EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));
        EXPECT_EQ(m_system.lan(), Ours);
    }
    // One disconnection undoes any number of connects, because there is a single backup and not a
    // stack of them.
    EXPECT_TRUE(m_ie.DisableIeProxy());

    EXPECT_EQ(m_system.lan(), cycle.after);
    EXPECT_EQ(m_log.linesAmong({ Enabled, Store, DontBackup, NotSet }), cycle.decisions);
    // The backup must be gone from memory and from disk, otherwise the next start would find a
    // file for a connection that has already ended.
    EXPECT_FALSE(m_ie.Backup().has_value());
    EXPECT_FALSE(backupFile().Exists());
}

INSTANTIATE_TEST_SUITE_P(
    Settings,
    SystemProxyOverrideCycleTest,
    testing::Values(
        Cycle { "ProxyOff", NoProxy, 1, NoProxy, { NotSet } },
        Cycle { "ProxyOffWithServerKept",
                settings(Direct, QStringLiteral("10.0.0.1:80"), QStringLiteral("*.corp")),
                1,
                settings(Direct, QStringLiteral("10.0.0.1:80"), QStringLiteral("*.corp")),
                { NotSet } },
        Cycle { "ProxyOnWithEmptyBypass",
                settings(Direct | Proxy, QStringLiteral("10.9.8.7:3128")),
                1,
                settings(Direct | Proxy, QStringLiteral("10.9.8.7:3128")),
                { Enabled, Store } },
        Cycle { "PerProtocolProxy",
                settings(Direct | Proxy, QStringLiteral("http=a:1;https=b:2"), QStringLiteral("<local>;*.corp")),
                1,
                settings(Direct | Proxy, QStringLiteral("http=a:1;https=b:2"), QStringLiteral("<local>;*.corp")),
                { Enabled, Store } },
        Cycle { "PacScript", Pac, 1, Pac, { NotSet } },
        Cycle { "AutoDetectBeforeProxy",
                settings(Direct | Proxy | AutoDetect, QStringLiteral("10.9.8.7:3128"), QStringLiteral("*.corp")),
                1,
                settings(Direct | Proxy | AutoDetect, QStringLiteral("10.9.8.7:3128"), QStringLiteral("*.corp")),
                { Enabled, Store } },
        // What a crash without any backup leaves: nothing to give back but a direct connection.
        Cycle { "OursAlready", Ours, 1, NoProxy, { Enabled, DontBackup } },
        Cycle { "AlmostOursIsTheUsers",
                settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318;")),
                1,
                settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318;")),
                { Enabled, Store } },
        // A reconnect in the other mode connects again before disconnecting.
        Cycle { "SecondConnectKeepsTheBackup", UserProxy, 2, UserProxy, { Enabled, Store, Enabled, DontBackup } },
        Cycle { "SecondConnectKeepsAnAutomaticBackup", Pac, 2, Pac, { NotSet, Enabled, DontBackup } }),
    [](const testing::TestParamInfo<Cycle>& row) { return std::string(row.param.name); });

TEST_F(SystemProxyOverrideTest, LogsEveryStepOfConnectAndDisconnect)
{
    m_system.lan() = UserProxy;

    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));
    EXPECT_TRUE(m_ie.DisableIeProxy());

    // ElementsAre allows no extra line and no other order. The WriteProxyValues pair appears
    // twice, once for the connection and once for giving back, and the second names the user's
    // server.
    EXPECT_THAT(m_log.lines(),
                ElementsAre("Info: CProxyIe::SetIeProxy(CString Proxy,bool StoreOld) started",
                            "Info: CProxyIe::GetIeProxySettings proxy retrieved host: 10.9.8.7:3128 override: *.corp",
                            Enabled,
                            Store,
                            "Success: CProxyIe::WriteProxyValues Ie proxy was set to 127.0.0.1:8318",
                            "Info: CProxyIe::WriteProxyValues ended",
                            "Info: CProxyIe::DisableIeProxy started",
                            "Success: CProxyIe::WriteProxyValues Ie proxy was set to 10.9.8.7:3128",
                            "Info: CProxyIe::WriteProxyValues ended",
                            "Info: CProxyIe::DisableIeProxy ended"));
}

TEST_F(SystemProxyOverrideTest, WithoutStoreOldNothingIsKept)
{
    m_system.lan() = UserProxy;

    // With the last argument false the user's proxy is seen but not kept, which logs the same
    // DontBackup as finding Ours. With no backup, the disconnection falls back to a direct
    // connection.
    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, false));
    EXPECT_TRUE(m_ie.DisableIeProxy());

    EXPECT_EQ(m_system.lan(), NoProxy);
    EXPECT_THAT(m_log.linesAmong({ Enabled, Store, DontBackup, NotSet }), ElementsAre(Enabled, DontBackup));
}

TEST_F(SystemProxyOverrideTest, DialupConnectionGetsTheProxyAndTheLanBackup)
{
    m_system.lan() = UserProxy;
    m_system.values[QStringLiteral("Modem")] = Pac;
    // The pair holds the connection's name and whether it is the LAN; false makes Modem a dial-up
    // connection that needs a write of its own.
    m_system.active = std::make_pair(QStringLiteral("Modem"), false);

    EXPECT_TRUE(m_ie.SetIeProxy(Local, true, true));
    EXPECT_EQ(m_system.lan(), Ours);
    EXPECT_EQ(m_system.values[QStringLiteral("Modem")], Ours);
    EXPECT_THAT(m_log.lines(), Contains("Info: CProxyIe::SetIeProxy Active connection:Modem"));
    EXPECT_THAT(m_log.lines(), Contains("Info: CProxyIe::SetIeProxy Active connection is NOT LAN"));

    EXPECT_TRUE(m_ie.DisableIeProxy());
    EXPECT_EQ(m_system.lan(), UserProxy);
    // Modem had Pac before, but there is one backup, taken from the LAN, and it is written to both
    // connections.
    EXPECT_EQ(m_system.values[QStringLiteral("Modem")], UserProxy);
    // The remembered name is cleared after a successful disconnection, so a later one does not
    // write to Modem again.
    EXPECT_TRUE(m_ie.DialupConnection().isEmpty());
}

TEST_F(SystemProxyOverrideTest, RememberedDialupOutlivesAConnectWithoutDialup)
{
    m_system.active = std::make_pair(QStringLiteral("Modem"), false);
    EXPECT_TRUE(m_ie.SetIeProxy(Local, true, true));
    // The second connect neither asks for dial-up nor finds a connection, and still must not
    // forget Modem, which holds the local proxy since the first connect.
    m_system.active.reset();
    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));
    // Drops the writes of both connects so that the counts and positions below belong to the
    // disconnection alone.
    m_system.writes.clear();

    EXPECT_TRUE(m_ie.DisableIeProxy());

    // ASSERT and not EXPECT, because the next lines index into the list. The LAN comes first and
    // the dial-up connection second.
    ASSERT_EQ(m_system.writes.size(), 2u);
    EXPECT_EQ(m_system.writes[1].first, QStringLiteral("Modem"));
    EXPECT_EQ(m_system.writes[1].second, NoProxy);
}

struct Active {
    const char* name;
    bool setDialup;
    // Nothing means that no connection is active; otherwise the name and whether it is the LAN.
    std::optional<std::pair<QString, bool>> active;
    std::vector<std::string> lines;
};

void PrintTo(const Active& active, std::ostream* os)
{
    *os << active.name;
}

class SystemProxyOverrideActiveTest : public SystemProxyOverrideTest, public testing::WithParamInterface<Active>
{
};

TEST_P(SystemProxyOverrideActiveTest, OnlyADialupConnectionIsWrittenBesideTheLan)
{
    m_system.active = GetParam().active;

    EXPECT_TRUE(m_ie.SetIeProxy(Local, GetParam().setDialup, true));

    ASSERT_EQ(m_system.writes.size(), 1u);
    // An empty connection name stands for the LAN. Each row must end with this single write: for
    // no connection, for the LAN itself, and for a dial-up connection when setDialup is false. In
    // that last case the active connection is not even logged.
    EXPECT_EQ(m_system.writes[0].first, QString());
    EXPECT_EQ(m_log.linesAmong({ "Info: CProxyIe::SetIeProxy Active connection:LAN",
                                 "Info: CProxyIe::SetIeProxy Active connection:Modem",
                                 "Info: CProxyIe::SetIeProxy Active connection is LAN",
                                 "Info: CProxyIe::SetIeProxy Active connection is NOT LAN" }),
              GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Connections,
    SystemProxyOverrideActiveTest,
    testing::Values(Active { "NotConnected", true, std::nullopt, {} },
                    Active { "Lan",
                             true,
                             std::make_pair(QStringLiteral("LAN"), true),
                             { "Info: CProxyIe::SetIeProxy Active connection:LAN",
                               "Info: CProxyIe::SetIeProxy Active connection is LAN" } },
                    Active { "DialupNotAsked", false, std::make_pair(QStringLiteral("Modem"), false), {} }),
    [](const testing::TestParamInfo<Active>& row) { return std::string(row.param.name); });

TEST_F(SystemProxyOverrideTest, FailedWriteFailsAndIsLogged)
{
    m_system.active = std::make_pair(QStringLiteral("Modem"), false);
    // Only writes to the LAN fail. SetIeProxy must go on to Modem and still return false, so one
    // success does not hide the failure; the log shows the failed LAN write first.
    m_system.failWrites = { QString() };

    EXPECT_FALSE(m_ie.SetIeProxy(Local, true, true));

    EXPECT_EQ(m_system.values[QStringLiteral("Modem")], Ours);
    const std::string failed = "Error: CProxyIe::WriteProxyValues Setting Ie proxy 127.0.0.1:8318 failed";
    const std::string set = "Success: CProxyIe::WriteProxyValues Ie proxy was set to 127.0.0.1:8318";
    EXPECT_THAT(m_log.linesAmong({ failed, set }), ElementsAre(failed, set));
}

TEST_F(SystemProxyOverrideTest, SettingsThatCannotBeCommittedAreNeitherWrittenNorGivenBack)
{
    const SystemProxyValue users = settings(Direct | Proxy, QStringLiteral("10.9.8.7:3128"), QStringLiteral("*.corp"));
    m_system.lan() = users;
    // An obstacle is found before anything is touched: no write, no backup file, and Failure()
    // returns the obstacle's text unchanged.
    m_system.obstacle = QStringLiteral("dconf cannot save settings without a session bus");
    EXPECT_FALSE(m_ie.SetIeProxy(Local, true, true));
    EXPECT_EQ(m_ie.Failure(), m_system.obstacle);
    EXPECT_TRUE(m_system.writes.empty());
    EXPECT_FALSE(backupFile().Exists());
    EXPECT_THAT(m_log.lines(),
                Contains("Error: CProxyIe::SetIeProxy the system proxy could not be set: dconf cannot save settings "
                         "without a session bus"));

    // Giving back what was never taken writes nothing either: the user's settings stay theirs.
    EXPECT_TRUE(m_ie.DisableIeProxy());
    EXPECT_TRUE(m_system.writes.empty());
    EXPECT_EQ(m_system.lan(), users);

    // A failed write says why.
    m_system.obstacle.clear();
    // The obstacle had to be cleared first, or SetIeProxy would refuse before trying the write and
    // this failure would not be reached.
    m_system.failWrites.insert(QString());
    m_system.error = EACCES;
    EXPECT_FALSE(m_ie.SetIeProxy(Local, true, true));
    EXPECT_TRUE(m_ie.Failure().contains(QStringLiteral("could not be written"))) << m_ie.Failure().toStdString();
}

TEST_F(SystemProxyOverrideTest, BackupThatCouldNotBeGivenBackStaysForTheNextTry)
{
    m_system.lan() = UserProxy;
    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));
    // Set after the connection, so the backup exists and just the giving back fails.
    m_system.failWrites = { QString() };

    EXPECT_FALSE(m_ie.DisableIeProxy());
    // A failed disconnection must keep the backup in memory and on disk. Dropping either before
    // the write succeeds would leave the second DisableIeProxy below without the user's settings.
    EXPECT_EQ(m_ie.Backup(), UserProxy);
    EXPECT_TRUE(backupFile().Exists());

    m_system.failWrites.clear();
    EXPECT_TRUE(m_ie.DisableIeProxy());
    EXPECT_EQ(m_system.lan(), UserProxy);
    EXPECT_FALSE(backupFile().Exists());
}

TEST_F(SystemProxyOverrideTest, FailedNotificationsAreLoggedButDoNotFailTheWrite)
{
    m_system.notifyResult = false;
    m_system.refreshResult = false;

    // The settings are already written when the notifications go out, so their failure does not
    // change the result. Both are tried: a failed first one does not skip the refresh, and each
    // logs its own error.
    EXPECT_TRUE(m_ie.WriteProxyValues(QString(), true, Local, QStringLiteral("*.corp")));

    EXPECT_EQ(m_system.lan(), (settings(Direct | Proxy, Local, QStringLiteral("*.corp"))));
    EXPECT_THAT(m_log.lines(),
                ElementsAre("Success: CProxyIe::WriteProxyValues Ie proxy was set to 127.0.0.1:8318",
                            "Error: CProxyIe::WriteProxyValues setOption INTERNET_OPTION_SETTINGS_CHANGED failed",
                            "Error: CProxyIe::WriteProxyValues setOption INTERNET_OPTION_REFRESH failed",
                            "Info: CProxyIe::WriteProxyValues ended"));
}

TEST_F(SystemProxyOverrideTest, FailedQueryTakesNoBackupButStillSetsTheProxy)
{
    m_system.lan() = UserProxy;
    m_system.failRead = true;
    // The code the fake reports for the failed query; it must turn up in the log line as "code:
    // 5".
    m_system.error = 5;

    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));

    EXPECT_EQ(m_system.lan(), Ours);
    EXPECT_FALSE(m_ie.Backup().has_value());
    EXPECT_THAT(m_log.lines(), Contains("CProxyIe::GetIeProxySettings has failed code: 5"));
    EXPECT_THAT(m_log.lines(), Contains(NotSet));
    EXPECT_TRUE(m_ie.DisableIeProxy());
    // Direct and not UserProxy: the settings could not be read before they were overwritten, so
    // there is nothing to give back.
    EXPECT_EQ(m_system.lan(), NoProxy);
}

TEST_F(SystemProxyOverrideTest, FailedQueryKeepsAnEarlierBackup)
{
    m_system.lan() = UserProxy;
    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));
    // The second connect cannot tell what is set now. It must treat that as no news and leave the
    // first backup alone, not replace it with nothing.
    m_system.failRead = true;

    EXPECT_TRUE(m_ie.SetIeProxy(Local, false, true));
    EXPECT_TRUE(m_ie.DisableIeProxy());

    EXPECT_EQ(m_system.lan(), UserProxy);
}

struct Query {
    const char* name;
    std::optional<SystemProxyValue> settings; // nothing: the query fails
    bool enabled;
    // Logged by GetIeProxySettings; registryLine is the one logged by ReadSystemProxy.
    std::string settingsLine;
    std::string registryLine;
};

void PrintTo(const Query& query, std::ostream* os)
{
    *os << query.name;
}

class SystemProxyOverrideQueryTest : public SystemProxyOverrideTest, public testing::WithParamInterface<Query>
{
};

TEST_P(SystemProxyOverrideQueryTest, ReportsWhetherAProxyIsEnabled)
{
    const Query& query = GetParam();
    m_system.failRead = !query.settings;
    m_system.error = 87;
    if (query.settings) {
        m_system.lan() = *query.settings;
    }

    // Starts as true so that the rows expecting false prove that the call writes the flag.
    bool enabled = true;
    QString server;
    QString bypass;
    EXPECT_EQ(m_ie.GetIeProxySettings(enabled, server, bypass), query.enabled);
    EXPECT_EQ(enabled, query.enabled);
    if (query.settings) {
        EXPECT_EQ(server, query.settings->server);
        EXPECT_EQ(bypass, query.settings->bypass);
    }
    QString registryServer;
    QString registryBypass;
    EXPECT_EQ(SystemProxyOverride::ReadSystemProxy(m_system, registryServer, registryBypass), query.enabled);
    if (query.enabled) {
        EXPECT_EQ(registryServer, query.settings->server);
        EXPECT_EQ(registryBypass, query.settings->bypass);
    }

    // Exactly one line from each call, in the order of the calls.
    EXPECT_THAT(m_log.lines(), ElementsAre(query.settingsLine, query.registryLine));
}

INSTANTIATE_TEST_SUITE_P(
    Settings,
    SystemProxyOverrideQueryTest,
    testing::Values(
        Query { "Unreadable",
                std::nullopt,
                false,
                "CProxyIe::GetIeProxySettings has failed code: 87",
                "Error: ProxySettings for IE, from regisry couldn't be loaded, key couldn't not be opened" },
        Query { "ProxyOff",
                settings(Direct, QStringLiteral("10.0.0.1:80"), QStringLiteral("*.corp")),
                false,
                "Info: CProxyIe::GetIeProxySettings proxy retrieved host: 10.0.0.1:80 override: *.corp",
                "Info: ProxyEnable for IE, from regisry is not set or  couldn't be loaded" },
        Query { "ProxyOn",
                UserProxy,
                true,
                "Info: CProxyIe::GetIeProxySettings proxy retrieved host: 10.9.8.7:3128 override: *.corp",
                "Info: ProxySettings for IE from registry is \n10.9.8.7:3128" }),
    [](const testing::TestParamInfo<Query>& row) { return std::string(row.param.name); });

TEST_F(SystemProxyOverrideTest, DisableWritesADirectConnectionWithoutABackup)
{
    m_system.lan() = Ours;

    // With the second argument false the server is used for the log line but not stored: the LAN
    // ends with the Direct flag and an empty server.
    EXPECT_TRUE(m_ie.WriteProxyValues(QString(), false, Local, QString()));

    EXPECT_EQ(m_system.lan(), NoProxy);
    EXPECT_THAT(m_log.lines(), Contains("Success: CProxyIe::WriteProxyValues Ie proxy was set to 127.0.0.1:8318"));
}

TEST_F(SystemProxyOverrideTest, BackupIsOnDiskWhileTheLocalProxyIsInForce)
{
    m_system.lan() = Pac;
    m_system.active = std::make_pair(QStringLiteral("Modem"), false);

    EXPECT_TRUE(m_ie.SetIeProxy(Local, true, true));
    // The file holds the LAN settings and the dial-up name, all that a later start needs to repair
    // both connections. The extra parentheses are required, since the preprocessor would split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(backupFile().Load(), (ProxyBackupFile::Backup { Pac, QStringLiteral("Modem") }));

    EXPECT_TRUE(m_ie.DisableIeProxy());
    EXPECT_FALSE(backupFile().Exists());
}

TEST_F(SystemProxyOverrideTest, CrashedRunIsRepairedAtTheNextStart)
{
    m_system.lan() = Pac;
    m_system.active = std::make_pair(QStringLiteral("Modem"), false);
    {
        // Goes out of scope without DisableIeProxy, as in a run that ended early. The local proxy
        // and the file must outlive the object, because the static call below has nothing but the
        // directory and the system to work from.
        SystemProxyOverride crashed(m_system, work());
        EXPECT_TRUE(crashed.SetIeProxy(Local, true, true));
    }

    EXPECT_TRUE(SystemProxyOverride::RestoreAfterCrash(m_system, work()));

    EXPECT_EQ(m_system.lan(), Pac);
    EXPECT_EQ(m_system.values[QStringLiteral("Modem")], Pac);
    EXPECT_FALSE(backupFile().Exists());
    EXPECT_THAT(m_log.lines(), Contains(RestoredAfterCrash));
}

// What a start finds: a backup file or none, and the system's settings now.
struct Start {
    const char* name;
    std::optional<ProxyBackupFile::Backup> backup; // nothing: no file
    std::optional<SystemProxyValue> now; // nothing: the query fails
    // False just when the settings could not be read; finding no file or dropping an outdated one
    // counts as success.
    bool result;
    SystemProxyValue lanAfter;
    bool fileAfter;
    // Empty means that nothing at all may be logged, not that the line is left unchecked.
    std::string line;
};

void PrintTo(const Start& start, std::ostream* os)
{
    *os << start.name;
}

class SystemProxyOverrideStartTest : public SystemProxyOverrideTest, public testing::WithParamInterface<Start>
{
};

TEST_P(SystemProxyOverrideStartTest, RestoresOnlyWhatStillPointsAtTheLocalProxy)
{
    const Start& start = GetParam();
    if (start.backup) {
        // Without the file the row would silently test the case of NoFile, so a failed save ends
        // the test here.
        ASSERT_TRUE(backupFile().Save(*start.backup));
    }
    m_system.failRead = !start.now;
    m_system.error = 13;
    if (start.now) {
        m_system.lan() = *start.now;
    }

    EXPECT_EQ(SystemProxyOverride::RestoreAfterCrash(m_system, work()), start.result);

    m_system.failRead = false;
    EXPECT_EQ(m_system.lan(), start.lanAfter);
    EXPECT_EQ(backupFile().Exists(), start.fileAfter);
    if (start.line.empty()) {
        EXPECT_TRUE(m_log.lines().empty());
    } else {
        EXPECT_THAT(m_log.lines(), Contains(start.line));
    }
}

// The current settings decide. If they are still Ours, the backup is written, or a direct
// connection when the file holds no settings. If the user has changed them since, they stay and
// the file is dropped. If they cannot be read, nobody can tell whose they are, so nothing is
// written and the file stays for another start. Without a file even Ours is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Files,
    SystemProxyOverrideStartTest,
    testing::Values(
        Start { "StillOurs", ProxyBackupFile::Backup { Pac, {} }, Ours, true, Pac, false, RestoredAfterCrash },
        Start { "StillOursWithoutBackup",
                ProxyBackupFile::Backup { std::nullopt, {} },
                Ours,
                true,
                NoProxy,
                false,
                RestoredAfterCrash },
        Start { "ChangedSince",
                ProxyBackupFile::Backup { Pac, {} },
                UserProxy,
                true,
                UserProxy,
                false,
                "Info: CProxyIe::RestoreAfterCrash the proxy settings no longer point at the local proxy, the "
                "backup of before the crash is dropped" },
        Start { "NoFile", std::nullopt, Ours, true, Ours, false, {} },
        Start { "Unreadable",
                ProxyBackupFile::Backup { Pac, {} },
                std::nullopt,
                false,
                NoProxy,
                true,
                "CProxyIe::RestoreAfterCrash the proxy settings could not be read code: 13" }),
    [](const testing::TestParamInfo<Start>& row) { return std::string(row.param.name); });

TEST_F(SystemProxyOverrideTest, BackupFileThatIsNoBackupIsDropped)
{
    // Written under the name that ProxyBackupFile looks for, so it is found and then fails to
    // parse.
    ASSERT_TRUE(m_dir.write(QString::fromLatin1(ProxyBackupFile::FileName), "{ not json"));
    m_system.lan() = Ours;

    EXPECT_TRUE(SystemProxyOverride::RestoreAfterCrash(m_system, work()));

    // Ours stays in force here, unlike with a readable file that holds no settings, which leads to
    // a direct connection. The broken file is removed all the same, so the next start does not
    // meet it again.
    EXPECT_TRUE(m_system.writes.empty());
    EXPECT_FALSE(backupFile().Exists());
}

} // namespace
