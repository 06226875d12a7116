/*
 * Checks how the program's settings are loaded from settings.ini, changed, and saved again. A test
 * usually builds a SettingsManager over a temporary folder, calls Load, changes fields or goes
 * through the checked setters, calls Save, and then looks at the bytes on disk or at a second
 * manager that loads them. The folder and the fake registry belong to the fixture, so successive
 * managers behave like successive starts of the program. Auto-run is the setting whose effect is
 * looked up in the registry.
 */
#include "app/SettingsManager.h"

#include "app/Log.h"
#include "app/Registry.h"
#include "fakes/FakeRegistryStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The path becomes the start of the auto-run value; version text and build number come back as
// settings although no file holds them.
const ProgramInfo Program { QStringLiteral("/opt/svo dir/sarvelo"), QStringLiteral("1.4.1"), 21 };

class SettingsManagerTest : public testing::Test
{
protected:
    // Each call gives a fresh manager over the same folder and registry, so a second one sees just
    // what the first one stored.
    std::unique_ptr<SettingsManager> makeSettings()
    {
        return std::make_unique<SettingsManager>(m_dir.path(), SecretScrambler(), m_registry, Program);
    }

    // The file is written before Load runs, since Load is what reads it. Lines may end in CRLF or
    // in a bare LF, as the tests pass both.
    std::unique_ptr<SettingsManager> loaded(const QByteArray& file)
    {
        m_dir.write("settings.ini", file);
        auto settings = makeSettings();
        settings->Load();
        return settings;
    }

    TempDir m_dir;
    FakeRegistryStore m_registry;
};

TEST_F(SettingsManagerTest, FirstStartHasEveryDefault)
{
    // No settings.ini exists yet, so Load has nothing to read and the defaults stay.
    auto settings = makeSettings();
    settings->Load();
    EXPECT_EQ(settings->localPort, 8080);
    EXPECT_TRUE(settings->checkUpdates);
    EXPECT_TRUE(settings->setIeProxy);
    EXPECT_FALSE(settings->setFfProxy);
    EXPECT_TRUE(settings->askOnExit);
    EXPECT_TRUE(settings->askMinimize);
    EXPECT_TRUE(settings->setDialupProxy);
    EXPECT_EQ(settings->switchTimer, 0);
    EXPECT_TRUE(settings->username.isEmpty());
    // Without a stored record the getter equals a default-constructed one.
    EXPECT_EQ(settings->GetLastProxy(), LastProxyInfo());
    EXPECT_EQ(settings->versionText, QStringLiteral("1.4.1"));
    EXPECT_EQ(settings->buildNumber, 21);
}

TEST_F(SettingsManagerTest, WritesTheFileByteForByte)
{
    auto settings = makeSettings();
    settings->Load();
    settings->username = QStringLiteral("Jürgen");
    ASSERT_TRUE(settings->Save());

    // Computed with a default scrambler, as the fixture passes one too. The name is not plain
    // ASCII, so the file's encoding matters as well.
    const QString scrambled = SecretScrambler().Scramble(QStringLiteral("Jürgen"));
    // The layout is fixed to the byte: a UTF-8 byte order mark, CRLF line ends, and two blank
    // lines between sections but none after the last. A key without a value keeps its "key = "
    // with the trailing blank, and the empty password is stored empty.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                                + "[main]\r\n"
                                  "local_port = 8080\r\n"
                                  "auto_run = 0\r\n"
                                  "check_updates = 1\r\n"
                                  "stats_remind_time = 0\r\n"
                                  "stats_total_time = 0\r\n"
                                  "set_ie_proxy = 1\r\n"
                                  "set_ff_proxy = 0\r\n"
                                  "ask_on_exit = 1\r\n"
                                  "hide_to_tray = 0\r\n"
                                  "ask_minimize = 1\r\n"
                                  "switch_timer = 0\r\n"
                                  "proxy_mode = 0\r\n"
                                  "log_extended = 0\r\n"
                                  "use_local_proxy = 0\r\n"
                                  "set_dialup_proxy = 1\r\n"
                                  "use_alternative_ssh_port = 0\r\n"
                                  "\r\n\r\n"
                                  "[last_proxy]\r\n"
                                  "last_proxy_country = \r\n"
                                  "last_proxy_dest_ip = \r\n"
                                  "last_proxy_port = 0\r\n"
                                  "last_remote_ip = \r\n"
                                  "ssh_port = 0\r\n"
                                  "\r\n\r\n"
                                  "[user]\r\n"
                                  "username = "
                                + scrambled.toUtf8()
                                + "\r\n"
                                  "password = \r\n"
                                  "\r\n\r\n"
                                  "[internal_proxy]\r\n"
                                  "proxy_type = 0\r\n"
                                  "proxy_host = \r\n"
                                  "proxy_port = \r\n"
                                  "proxy_user = \r\n"
                                  "proxy_pass = \r\n";
    EXPECT_EQ(m_dir.read("settings.ini").toStdString(), expected.toStdString());
    EXPECT_FALSE(scrambled.contains(QLatin1Char('=')));
    // On Unix, Qt's User flags describe the current user. That user owns the file, so the four
    // flags together amount to mode 0600.
    EXPECT_EQ(QFileInfo(m_dir.file("settings.ini")).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

/** The names whose attributes changed since the last call; a file not yet named shows as "#<inode>". */
QStringList attributesChanged(int watch)
{
    QStringList changed;
    char events[4096];
    // One read can return several events. The watch is non-blocking, so read fails once nothing is
    // left and the loop ends; a blocking one would wait here for the next event.
    for (ssize_t size; (size = read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // An event about the watched folder itself carries no name and has a length of 0.
            if ((event->mask & IN_ATTRIB) != 0 && event->len > 0) {
                changed << QString::fromUtf8(event->name);
            }
            // Records vary in size: a fixed header followed by len bytes of name, padding
            // included.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changed;
}

TEST_F(SettingsManagerTest, TheFileIsClosedToOthersFromItsFirstMoment)
{
    // A file made readable to others and closed afterwards shows as a change of its attributes
    // once it has its name.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(), IN_ATTRIB), 0);
    // With this mask a file created with mode 0666 would become 0644, so the 0600 expected below
    // has to come from Save itself.
    const mode_t previous = umask(022);
    // The first round finds no file. It ends by opening the saved file to others, which is the
    // state the second round starts from.
    for (const char* file : { "a new one", "over one readable to others" }) {
        SCOPED_TRACE(file);
        // Discards what is already queued, above all the chmod that ends the first round.
        attributesChanged(watch);
        auto settings = makeSettings();
        settings->Load();
        ASSERT_TRUE(settings->Save());
        const QStringList changed = attributesChanged(watch);
        // The closing of the file has to happen before it gets its final name; a change seen under
        // that name means it was readable for a moment.
        EXPECT_FALSE(changed.contains(QStringLiteral("settings.ini"))) << changed.join(u',').toStdString();
        struct stat status {
        };
        ASSERT_EQ(stat(QFile::encodeName(m_dir.file("settings.ini")).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // Makes the file readable to others for the next round.
        chmod(QFile::encodeName(m_dir.file("settings.ini")).constData(), 0644);
    }
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(previous);
    close(watch);
}

// Gives nearly all keys a value other than their usual one, saves, and compares key by key with a
// second manager. Running over Keys() brings in new keys by itself.
TEST_F(SettingsManagerTest, EveryValueSurvivesARoundTrip)
{
    auto settings = makeSettings();
    settings->Load();
    for (const auto& key : SettingsManager::Keys()) {
        const bool text = key.kind == SettingsManager::Kind::Text || key.kind == SettingsManager::Kind::Secret;
        // The text holds an umlaut, a blank and a semicolon, which the file format could mistake
        // for encoding trouble, an end or a comment. The key's name is appended, as in "ä
        // b;cusername", so two mixed-up values differ.
        const QString value = text ? QStringLiteral("ä b;c%1").arg(QString::fromUtf16(key.name)) : QStringLiteral("1");
        if (key.field != SettingsManager::Field(&SettingsManager::autoRun)) {
            // SetValueText returns nothing on success and a value when it refuses, so has_value()
            // marks a refusal.
            ASSERT_FALSE(settings->SetValueText(key, value).has_value());
        }
    }
    // Numbers of several digits replace the plain 1 from the loop.
    settings->localPort = 9999;
    settings->statsTotalTime = 123456;
    ASSERT_TRUE(settings->Save());

    auto reread = makeSettings();
    reread->Load();
    for (const auto& key : SettingsManager::Keys()) {
        SCOPED_TRACE(QString::fromUtf16(key.name).toStdString());
        EXPECT_EQ(reread->ValueText(key), settings->ValueText(key));
    }
    // The username was set to this text, so finding it in the file would mean that it was stored
    // unscrambled.
    EXPECT_FALSE(m_dir.read("settings.ini").contains("ä b;cusername")) << "secrets are scrambled";
}

TEST_F(SettingsManagerTest, IntegersReadLikeTheLibraryAlwaysDid)
{
    // Text that is no integer, or is empty, leaves the default 8080, while a number too large is
    // clamped to INT32_MAX. 0x1F90 is itself 8080, the default, so it is 0x1F91 = 8081 that proves
    // hexadecimal is read.
    const std::vector<std::pair<QByteArray, int32_t>> localPorts {
        { "0x1F90", 8080 },  { "0x1F91", 8081 },           { "9000a", 8080 }, { "", 8080 }, { "-1", -1 },
        { "  4040 ", 4040 }, { "99999999999", INT32_MAX },
    };
    for (const auto& [value, expected] : localPorts) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_EQ(loaded("[main]\r\nlocal_port = " + value + "\r\n")->localPort, expected);
    }
    // Ports are narrowed to 16 bits.
    EXPECT_EQ(loaded("[last_proxy]\nlast_proxy_port = 70000\n")->lastProxyPort, 70000 & 0xFFFF);
}

TEST_F(SettingsManagerTest, UnknownKeysAndSectionsAreKept)
{
    // The unknown key stands in front of a known one and the unknown section at the end, so that
    // both keeping and placing can be checked.
    auto settings = loaded("\xEF\xBB\xBF[main]\r\nfuture_key = 5\r\nlocal_port = 81\r\n\r\n[plugin]\r\nx = y\r\n");
    EXPECT_EQ(settings->localPort, 81);
    ASSERT_TRUE(settings->Save());
    const QByteArray written = m_dir.read("settings.ini");
    EXPECT_TRUE(written.contains("future_key = 5\r\n"));
    EXPECT_TRUE(written.contains("[plugin]\r\nx = y\r\n"));
    // The original order is kept: the unknown key stays ahead of local_port and is not moved
    // behind the known keys.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF[main]\r\nfuture_key = 5\r\nlocal_port = 81\r\n"));
}

TEST_F(SettingsManagerTest, AFileOverOneMebibyteIsNotReadAndSaysSo)
{
    const QByteArray head = "[main]\r\nlocal_port = 81\r\n";
    // The line is 11 bytes long, and 1048576 / 11 = 95325 repeats give 1048575 bytes, enough to
    // fill up the 25 bytes of head in both cases below.
    const QByteArray comments = QByteArray("; padding\r\n").repeated((1 << 20) / 11);
    const LogCapture log;
    // Exactly 1 MiB is still read, and nothing is logged.
    EXPECT_EQ(loaded(head + comments.left((1 << 20) - head.size()))->localPort, 81);
    EXPECT_EQ(log.lines(), std::vector<std::string>());

    // One byte more than the limit.
    const QByteArray large = head + comments.left((1 << 20) - head.size() + 1);
    auto settings = loaded(large);
    EXPECT_EQ(settings->localPort, 8080);
    // The manager holds defaults at this point, and saving them would overwrite contents that were
    // not read. Save therefore refuses, and the file stays as it was.
    EXPECT_FALSE(settings->Save()) << "what the file holds is not lost";
    EXPECT_EQ(m_dir.read("settings.ini"), large);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string> { "Error: SettingsManager::Load " + m_dir.file("settings.ini").toStdString()
                                              + " is larger than 1 MiB and was not read",
                                          "Error: SettingsManager::Save " + m_dir.file("settings.ini").toStdString()
                                              + " was not read, so it is not replaced" }));
}

TEST_F(SettingsManagerTest, SecretsAreScrambledAndPaddedValuesStillRead)
{
    // Two characters scramble to six, so "==" is the padding another encoder would add. The
    // username is stored with it and the password without.
    const QString stored = SecretScrambler().Scramble(QStringLiteral("pw"));
    auto settings = loaded("[user]\nusername = " + stored.toUtf8() + "==\npassword = " + stored.toUtf8() + "\n");
    EXPECT_EQ(settings->username, QStringLiteral("pw"));
    EXPECT_EQ(settings->password, QStringLiteral("pw"));
}

TEST_F(SettingsManagerTest, RecordsAreHandedOutAsCopies)
{
    auto settings = makeSettings();
    // In this record the proxy's port is text, unlike the numeric ports of the last proxy.
    const InternalProxyInfo proxy {
        1, QStringLiteral("proxy.corp"), QStringLiteral("3128"), QStringLiteral("u"), QStringLiteral("p")
    };
    settings->SetInternalProxy(proxy);
    EXPECT_EQ(settings->GetInternalProxy(), proxy);
    EXPECT_EQ(settings->proxyHost, QStringLiteral("proxy.corp"));

    // The second item is the remote address and the last one the country; the values differ from
    // each other, so swapped fields would show.
    const LastProxyInfo last { QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"), 3128, 22, QStringLiteral("DE") };
    settings->SetLastProxy(last);
    EXPECT_EQ(settings->GetLastProxy(), last);
    EXPECT_EQ(settings->lastProxyCountry, QStringLiteral("DE"));
}

TEST_F(SettingsManagerTest, NoTextWritesKeysOfItsOwn)
{
    auto settings = loaded("[last_proxy]\r\nlast_remote_ip = 10.0.0.2\r\n");
    // Written raw, this text would end its own line, open another [main] section and set two keys
    // there.
    const QString injected = QStringLiteral("10.0.0.9\r\n[main]\r\nuse_local_proxy = 1\r\nproxy_mode = 1");
    EXPECT_FALSE(settings->SetLastProxy({ QStringLiteral("10.0.0.1"), injected, 3128, 22, QStringLiteral("DE") }));
    // A single line feed in the host is enough for the whole record to be refused.
    EXPECT_FALSE(settings->SetInternalProxy(
        { 1, QStringLiteral("proxy\n[main]"), QStringLiteral("3128"), QString(), QString() }));
    EXPECT_EQ(settings->lastRemoteIp, QStringLiteral("10.0.0.2")) << "a refused record changes nothing";
    EXPECT_TRUE(settings->proxyHost.isEmpty());

    // A text set directly is still never written with its line breaks: the file keeps the earlier value.
    settings->lastRemoteIp = injected;
    // A control character other than a line break keeps a text out of the file as well. No earlier
    // country is stored, so this one reads back empty, while the remote address reads back as
    // before.
    settings->lastProxyCountry = QStringLiteral("DE\x1b");
    ASSERT_TRUE(settings->Save());
    auto reread = makeSettings();
    reread->Load();
    EXPECT_EQ(reread->lastRemoteIp, QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(reread->lastProxyCountry.isEmpty());
    // Neither key carried by the injected text took effect.
    EXPECT_FALSE(reread->useLocalProxy);
    EXPECT_EQ(reread->proxyMode, ProxyMode::Tunnel);
}

TEST_F(SettingsManagerTest, AutoRunWritesAndRemovesTheRunValue)
{
    TempDir logDir;
    // The default mask lets errors through, and errors are what this test looks for.
    Log log(logDir.file("log.txt"), false, Log::DefaultMask);
    log.Open();
    Log::SetProcess(&log);

    auto settings = makeSettings();
    // Removing a value that does not exist counts as a failure: it is logged, and autoRun stays
    // false.
    EXPECT_FALSE(settings->SetAutoRun(false)) << "nothing to remove";
    EXPECT_FALSE(settings->autoRun);
    EXPECT_TRUE(logDir.read("log.txt").contains("Error: SettingsManager::SetAutoRun start value couldnt be deleted"));

    ASSERT_TRUE(settings->SetAutoRun(true));
    EXPECT_TRUE(settings->autoRun);
    // A second Registry over the same store reads what SetAutoRun wrote, independently of the
    // manager.
    Registry run(m_registry);
    // Opened without creating, so the key must already have been made by SetAutoRun(true).
    run.SetKey(QString::fromUtf16(SettingsManager::RunKeyPath), false);
    // The value is the program's path followed by the parameter that StartupOptions recognises as
    // an automatic start.
    EXPECT_EQ(run.ReadText(QStringLiteral("Sarvelo"), QString()), QStringLiteral("/opt/svo dir/sarvelo -AutoStart"));

    ASSERT_TRUE(settings->SetAutoRun(false));
    EXPECT_FALSE(settings->autoRun);
    EXPECT_EQ(run.ValueKind(QStringLiteral("Sarvelo")), 0u);

    FakeRegistryStore unavailable;
    // Makes the store refuse to create keys, so SetAutoRun fails earlier, at the run key, and logs
    // a different message.
    unavailable.failCreate = true;
    SettingsManager unreachable(m_dir.path(), SecretScrambler(), unavailable, Program);
    EXPECT_FALSE(unreachable.SetAutoRun(true));
    EXPECT_TRUE(logDir.read("log.txt").contains("Error: SettingsManager::SetAutoRun run key couldnt be set"));
    // The log is a local variable, so it is unregistered before the test ends.
    Log::SetProcess(nullptr);
}

TEST_F(SettingsManagerTest, ValuesFromTextAreChecked)
{
    auto settings = makeSettings();
    // Text entered through SetValueText is held to stricter rules than the file: 70000 is refused
    // for a port here, but narrowed when loaded. 4294967296 is 2 to the power of 32, beyond the
    // 32-bit field.
    const std::vector<std::pair<const char*, const char*>> refused {
        { "local_port", "abc" },       { "local_port", "9000a" },      { "local_port", "4294967296" },
        { "proxy_mode", "2" },         { "last_proxy_port", "70000" }, { "ssh_port", "-1" },
        { "username", "line\nbreak" }, { "proxy_host", "tab\there" },
    };
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        const auto* key = SettingsManager::FindKey(QString::fromLatin1(name));
        ASSERT_NE(key, nullptr);
        // Compared again after the refusal, which must leave the old value in place.
        const QString before = settings->ValueText(*key);
        EXPECT_TRUE(settings->SetValueText(*key, QString::fromLatin1(value)).has_value());
        EXPECT_EQ(settings->ValueText(*key), before);
    }
    EXPECT_EQ(SettingsManager::FindKey(u"no_such_key"), nullptr);
    // Hexadecimal is accepted here too, and no return value means success.
    ASSERT_FALSE(settings->SetValueText(*SettingsManager::FindKey(u"local_port"), QStringLiteral("0x1F91")));
    EXPECT_EQ(settings->localPort, 8081);
}

} // namespace
