/*
 * Checks that LinuxSystemProxy writes a proxy setting to GSettings and, where it applies, to KDE's
 * kioslaverc, and later puts back exactly what was there. The fixture first redirects the
 * environment to a temporary keyfile and home folder and resets the proxy keys, so each test
 * starts from mode 'none'. Tests arrange settings through GIO or a file, call Read() and Write(),
 * and look at the result through the separate gsettings tool or the raw file. The usual path is to
 * read the user's value, write a local proxy over it, write the user's value back and compare.
 */
#include "platform/linux/LinuxSystemProxy.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

// GIO names a field "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

namespace {

constexpr uint32_t Direct = SystemProxyValue::Direct;
constexpr uint32_t Proxy = SystemProxyValue::Proxy;
constexpr uint32_t AutoProxyUrl = SystemProxyValue::AutoProxyUrl;
constexpr uint32_t AutoDetect = SystemProxyValue::AutoDetect;

const char* const Schema = "org.gnome.system.proxy";

// Leaves the fourth member of SystemProxyValue empty; values that come from Read() are passed back
// to Write() whole, not rebuilt through this helper.
SystemProxyValue settings(uint32_t flags, const QString& server = {}, const QString& bypass = {})
{
    return SystemProxyValue { flags, server, bypass, {} };
}

/** The fields that the logic sees, readable in a failure. */
std::string fields(const SystemProxyValue& value)
{
    // Server and bypass go in through a single two-argument arg(), so a percent sign within the
    // server is not taken for a placeholder.
    return QStringLiteral("flags %1, server \"%2\", bypass \"%3\"")
        .arg(value.flags)
        .arg(value.server, value.bypass)
        .toStdString();
}

/**
 * GSettings of the tests' own, in the keyfile backend: GIO takes the backend and its folder from the
 * environment once, when first asked, so the folder lives as long as the process.
 */
QString settingsHome()
{
    static QTemporaryDir home;
    return home.path();
}

// A null array means "not set" and an empty one "set to nothing". environment() makes the same
// distinction, so a saved variable can be restored to either state.
void setEnvironment(const char* name, const QByteArray& value)
{
    if (value.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, value);
    }
}

QByteArray environment(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}

/** What another process, the gsettings tool, reads from the same settings. */
QString otherProcess(const QStringList& arguments)
{
    QProcess gsettings;
    // Taken anew at each call, so the tool sees the backend and the folders that SetUp() has put
    // in place.
    gsettings.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    gsettings.start(QStringLiteral("gsettings"), arguments);
    // A failure comes back as text, so the comparison in the calling test fails and shows what the
    // tool complained about.
    if (!gsettings.waitForFinished(30000) || gsettings.exitCode() != 0) {
        return QStringLiteral("<gsettings failed: %1>").arg(QString::fromUtf8(gsettings.readAllStandardError()));
    }
    // The tool prints values in GVariant text form and ends with a newline. After trimming, a
    // string keeps its single quotes, as in 'none', while a number such as 8318 stands bare.
    return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
}

QString get(const QString& schema, const QString& key)
{
    return otherProcess({ QStringLiteral("get"), schema, key });
}

QString everyProxyKey()
{
    // Recursive, so the child schemas for http, https, ftp and socks are in the text too, and two
    // such texts can be compared as a snapshot of the whole configuration.
    return otherProcess({ QStringLiteral("list-recursively"), QString::fromLatin1(Schema) });
}

/** Settings arranged the way the user or another program would have left them. */
void arrange(const char* schema, const char* key, GVariant* value)
{
    GSettings* settings = g_settings_new(schema);
    // Takes over the floating reference of a freshly made GVariant, so callers pass
    // g_variant_new_...() directly and free nothing.
    g_settings_set_value(settings, key, value);
    // GSettings writes are asynchronous; without the sync another process could still read the old
    // value.
    g_settings_sync();
    g_object_unref(settings);
}

void resetEveryProxyKey()
{
    // Every schema is named here because listing the keys of one does not descend into its
    // children. The keyfile is shared by all tests of the process, so a key left out would carry
    // its value into the next test.
    for (const char* id : { "org.gnome.system.proxy",
                            "org.gnome.system.proxy.http",
                            "org.gnome.system.proxy.https",
                            "org.gnome.system.proxy.ftp",
                            "org.gnome.system.proxy.socks" }) {
        GSettings* settings = g_settings_new(id);
        GSettingsSchema* schema = nullptr;
        // Hands out a reference of its own, released below along with the key list and the
        // settings object.
        g_object_get(settings, "settings-schema", &schema, nullptr);
        gchar** keys = g_settings_schema_list_keys(schema);
        for (gchar** key = keys; *key; ++key) {
            // Resetting removes the stored value, so the key falls back to the default of its
            // schema instead of holding a copy of that default.
            g_settings_reset(settings, *key);
        }
        g_strfreev(keys);
        g_settings_schema_unref(schema);
        g_object_unref(settings);
    }
    g_settings_sync();
}

class LinuxSystemProxyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The old values are saved before the first change, and the changes come before the first
        // use of GIO, which picks its backend once and keeps it for the life of the process.
        for (const char* name : { "GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "HOME", "XDG_CURRENT_DESKTOP" }) {
            m_saved[name] = environment(name);
        }
        setEnvironment("GSETTINGS_BACKEND", "keyfile");
        setEnvironment("XDG_CONFIG_HOME", settingsHome().toUtf8());
        // Unlike the keyfile's folder, the home folder is new for every test, so no kioslaverc is
        // left over from an earlier one.
        setEnvironment("HOME", m_home.path().toUtf8());
        setEnvironment("XDG_CURRENT_DESKTOP", "GNOME");

        // Never the user's own settings: stop unless they are the keyfile that the environment names.
        GSettingsBackend* backend = g_settings_backend_get_default();
        const QByteArray type = G_OBJECT_TYPE_NAME(backend);
        g_object_unref(backend);
        // A fatal failure here leaves SetUp() at once and GoogleTest skips the test body, so
        // neither the reset below nor a test touches any other backend.
        ASSERT_EQ(type, "GKeyfileSettingsBackend");
        resetEveryProxyKey();
        // Asked through the tool, which proves both that the reset took effect and that the other
        // process reads the same keyfile.
        ASSERT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'none'"));
    }

    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            setEnvironment(name, value);
        }
    }

    QString kioslaverc() const { return m_home.file(QStringLiteral(".config/kioslaverc")); }

    TempDir m_home;
    // Keyed by the address of the name, not by its text. That is enough because the map is only
    // filled in SetUp() and walked in TearDown(), never searched by name.
    std::map<const char*, QByteArray> m_saved;
};

TEST_F(LinuxSystemProxyTest, LocalProxyIsSeenByAnotherProcess)
{
    LinuxSystemProxy system;
    // One server without a scheme serves both http and https, so the same host and port are
    // expected under both schemas below.
    const SystemProxyValue ours = settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318"), QStringLiteral("<local>"));

    ASSERT_TRUE(system.Write(QString(), ours));
    EXPECT_TRUE(system.NotifySettingsChanged());
    EXPECT_TRUE(system.Refresh());

    const QString http = QStringLiteral("org.gnome.system.proxy.http");
    const QString https = QStringLiteral("org.gnome.system.proxy.https");
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(get(http, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(get(http, QStringLiteral("port")), QStringLiteral("8318"));
    EXPECT_EQ(get(https, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(get(https, QStringLiteral("port")), QStringLiteral("8318"));
    // The token <local> is spelled out as three entries in GSettings and has to fold back into
    // <local> when read, which the comparison of the fields further down covers.
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts")),
              QStringLiteral("['localhost', '127.0.0.0/8', '::1']"));
    EXPECT_TRUE(QFileInfo::exists(settingsHome() + QStringLiteral("/glib-2.0/settings/keyfile")));

    const auto read = system.Read(QString());
    ASSERT_TRUE(read);
    EXPECT_EQ(fields(*read), fields(ours));
    // Not a KDE desktop and no kioslaverc: KDE is left alone.
    EXPECT_FALSE(QFileInfo::exists(kioslaverc()));
}

// One row: the value to write and read back, and the GNOME mode expected in between, without the
// quotes that the tool adds.
struct RoundTrip {
    const char* name;
    SystemProxyValue value;
    const char* mode;
};

// GoogleTest finds this by its name and signature and prints the row's name instead of its raw
// bytes.
void PrintTo(const RoundTrip& trip, std::ostream* os)
{
    *os << trip.name;
}

class LinuxSystemProxyRoundTripTest : public LinuxSystemProxyTest, public testing::WithParamInterface<RoundTrip>
{
};

TEST_P(LinuxSystemProxyRoundTripTest, ReadsBackWhatItWrote)
{
    LinuxSystemProxy system;

    ASSERT_TRUE(system.Write(QString(), GetParam().value));

    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")),
              QStringLiteral("'%1'").arg(QLatin1String(GetParam().mode)));
    const auto read = system.Read(QString());
    ASSERT_TRUE(read);
    EXPECT_EQ(fields(*read), fields(GetParam().value));
}

// The rows cover what could get lost in translation: a different server per protocol, http alone
// without https being invented, an IPv6 address whose brackets separate it from the port, and a
// server that must survive although the Proxy flag is off and the mode is 'none'. The last
// argument makes the row names part of the test names, so they have to be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Values,
    LinuxSystemProxyRoundTripTest,
    testing::Values(
        RoundTrip { "Manual",
                    settings(Direct | Proxy, QStringLiteral("10.9.8.7:3128"), QStringLiteral("*.corp;10.0.0.0/8")),
                    "manual" },
        RoundTrip { "PerProtocol",
                    settings(Direct | Proxy,
                             QStringLiteral("http=10.0.0.1:8080;https=10.0.0.2:8443"),
                             QStringLiteral("<local>;*.corp")),
                    "manual" },
        RoundTrip { "HttpOnly",
                    settings(Direct | Proxy, QStringLiteral("http=10.0.0.1:8080"), QStringLiteral("<local>")),
                    "manual" },
        RoundTrip { "Ipv6",
                    settings(Direct | Proxy, QStringLiteral("[fd00::1]:3128"), QStringLiteral("<local>")),
                    "manual" },
        RoundTrip { "AutoDetect", settings(Direct | AutoDetect, {}, QStringLiteral("<local>")), "auto" },
        RoundTrip { "ServerKeptWhileOff",
                    settings(Direct, QStringLiteral("10.9.8.7:3128"), QStringLiteral("*.corp")),
                    "none" }),
    [](const testing::TestParamInfo<RoundTrip>& row) { return std::string(row.param.name); });

TEST_F(LinuxSystemProxyTest, PacConfigurationComesBackExactly)
{
    arrange(Schema, "mode", g_variant_new_string("auto"));
    arrange(Schema, "autoconfig-url", g_variant_new_string("http://wpad.corp/proxy.pac"));
    // The length of -1 passed below makes GLib count up to the null pointer, so the array must end
    // with one.
    const char* ignored[] = { "*.corp", "10.0.0.0/8", nullptr };
    arrange(Schema, "ignore-hosts", g_variant_new_strv(ignored, -1));
    arrange("org.gnome.system.proxy.socks", "host", g_variant_new_string("socks.corp"));
    arrange("org.gnome.system.proxy.http", "port", g_variant_new_int32(3128));
    // Taken before LinuxSystemProxy does anything, as the reference for the exact comparison at
    // the end.
    const QString before = everyProxyKey();
    LinuxSystemProxy system;

    const auto user = system.Read(QString());
    ASSERT_TRUE(user);
    // Neither the SOCKS host nor the http port 3128 shows up in these fields, so this check alone
    // says nothing about their return.
    EXPECT_EQ(fields(*user), fields(settings(Direct | AutoProxyUrl, {}, QStringLiteral("*.corp;10.0.0.0/8"))));

    ASSERT_TRUE(
        system.Write(QString(), settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318"), QStringLiteral("<local>"))));
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'manual'"));
    // Keys that a manual proxy does not need stay as the user left them; only the mode decides
    // that the script is not in use.
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("autoconfig-url")),
              QStringLiteral("'http://wpad.corp/proxy.pac'"));
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy.socks"), QStringLiteral("host")),
              QStringLiteral("'socks.corp'"));

    ASSERT_TRUE(system.Write(QString(), *user));
    // The http port went from 3128 to 8318 in between and must be 3128 again, like every other key
    // in the snapshot.
    EXPECT_EQ(everyProxyKey(), before);
}

TEST_F(LinuxSystemProxyTest, DefaultsComeBackAsDefaults)
{
    LinuxSystemProxy system;
    const auto user = system.Read(QString());
    ASSERT_TRUE(user);
    // Nothing is stored at this point, so <local> comes from the schema's default list of ignored
    // hosts.
    EXPECT_EQ(fields(*user), fields(settings(Direct, {}, QStringLiteral("<local>"))));

    ASSERT_TRUE(
        system.Write(QString(), settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318"), QStringLiteral("<local>"))));
    ASSERT_TRUE(system.Write(QString(), *user));

    // No value of ours is left behind, not even one that GNOME's proxy panel would show when switched on.
    QFile keyfile(settingsHome() + QStringLiteral("/glib-2.0/settings/keyfile"));
    ASSERT_TRUE(keyfile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(keyfile.readAll().contains("127.0.0.1"));
    // 8080 is the schema's default, so the 8318 written before is gone.
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port")), QStringLiteral("8080"));
}

// Holds what a careless rewrite would lose: a comment, blank lines, groups before and after the
// proxy group, and a SOCKS entry that the tests never set. ProxyType=2 goes with the script
// address and is read as AutoProxyUrl.
const QByteArray KdeFile = "[General]\n"
                           "Foo=bar\n"
                           "\n"
                           "# the user's note\n"
                           "[Proxy Settings]\n"
                           "NoProxyFor=*.corp\n"
                           "Proxy Config Script=http://wpad.corp/proxy.pac\n"
                           "ProxyType=2\n"
                           "socksProxy=socks://socks.corp 1080\n"
                           "\n"
                           "[Other]\n"
                           "Key=value\n";

TEST_F(LinuxSystemProxyTest, KdeFileKeepsItsOtherLinesAndComesBackExactly)
{
    // Replaces the GNOME value of SetUp() before the object exists, so the whole test sees a KDE
    // desktop; TearDown() restores the original.
    setEnvironment("XDG_CURRENT_DESKTOP", "KDE");
    ASSERT_TRUE(m_home.write(QStringLiteral(".config/kioslaverc"), KdeFile));
    LinuxSystemProxy system;

    // The desktop in use is the one the browsers follow.
    const auto user = system.Read(QString());
    ASSERT_TRUE(user);
    // GSettings still has mode 'none' here, so the script flag and *.corp can only come from
    // kioslaverc.
    EXPECT_EQ(fields(*user), fields(settings(Direct | AutoProxyUrl, {}, QStringLiteral("*.corp"))));

    ASSERT_TRUE(
        system.Write(QString(), settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318"), QStringLiteral("<local>"))));
    EXPECT_EQ(m_home.read(QStringLiteral(".config/kioslaverc")),
              "[General]\n"
              "Foo=bar\n"
              "\n"
              "# the user's note\n"
              "[Proxy Settings]\n"
              "NoProxyFor=localhost,127.0.0.0/8,::1\n"
              "Proxy Config Script=http://wpad.corp/proxy.pac\n"
              "ProxyType=1\n"
              "socksProxy=socks://socks.corp 1080\n"
              "httpProxy=http://127.0.0.1 8318\n"
              "httpsProxy=http://127.0.0.1 8318\n"
              "\n"
              "[Other]\n"
              "Key=value\n");
    // GSettings is written as well on a KDE desktop, for programs that follow it.
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'manual'"));
    const auto ours = system.Read(QString());
    ASSERT_TRUE(ours);
    EXPECT_EQ(fields(*ours),
              fields(settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318"), QStringLiteral("<local>"))));

    // Each desktop gets its own settings back, not the other's.
    ASSERT_TRUE(system.Write(QString(), *user));
    EXPECT_EQ(m_home.read(QStringLiteral(".config/kioslaverc")), KdeFile);
    // The user value was read from the KDE file with a script in it; had it been applied to
    // GSettings too, the mode would now be 'auto'.
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'none'"));
}

// One row: the desktop, the file found at the start and whether Write() is expected to put the
// proxy into kioslaverc.
struct KdeCase {
    const char* name;
    const char* desktop;
    std::optional<QByteArray> file; // nothing: no kioslaverc
    bool writtenTo;
};

void PrintTo(const KdeCase& kde, std::ostream* os)
{
    *os << kde.name;
}

class LinuxSystemProxyKdeTest : public LinuxSystemProxyTest, public testing::WithParamInterface<KdeCase>
{
};

TEST_P(LinuxSystemProxyKdeTest, KioslavercIsWrittenOnlyWhenSomeoneReadsItAndThenGivenBack)
{
    setEnvironment("XDG_CURRENT_DESKTOP", GetParam().desktop);
    if (GetParam().file) {
        ASSERT_TRUE(m_home.write(QStringLiteral(".config/kioslaverc"), *GetParam().file));
    }
    LinuxSystemProxy system;
    const auto user = system.Read(QString());
    ASSERT_TRUE(user);

    ASSERT_TRUE(
        system.Write(QString(), settings(Direct | Proxy, QStringLiteral("127.0.0.1:8318"), QStringLiteral("<local>"))));
    // ProxyType=1 is the manual setting and occurs in none of the starting files, so finding it
    // proves that Write() put it there.
    EXPECT_EQ(m_home.read(QStringLiteral(".config/kioslaverc")).contains("ProxyType=1\n"), GetParam().writtenTo);

    ASSERT_TRUE(system.Write(QString(), *user));
    // A file that Write() had to create must disappear again; an empty leftover would not count as
    // given back.
    EXPECT_EQ(m_home.exists(QStringLiteral(".config/kioslaverc")), GetParam().file.has_value());
    if (GetParam().file) {
        EXPECT_EQ(m_home.read(QStringLiteral(".config/kioslaverc")), *GetParam().file);
    }
}

// Either a KDE desktop or an existing kioslaverc is enough for the file to be written; only GNOME
// without a file leaves it alone. "ubuntu:KDE" checks that the desktop is found within a
// colon-separated list, and the last file has no final newline, which must not be added on the way
// back.
INSTANTIATE_TEST_SUITE_P(
    Desktops,
    LinuxSystemProxyKdeTest,
    testing::Values(
        KdeCase { "GnomeWithoutFile", "GNOME", std::nullopt, false },
        KdeCase { "KdeWithoutFile", "ubuntu:KDE", std::nullopt, true },
        KdeCase { "GnomeWithFileOfOtherGroups", "GNOME", QByteArray("[General]\nFoo=bar\n"), true },
        KdeCase { "KdeWithEmptyProxyGroup", "KDE", QByteArray("[Proxy Settings]\n\n[General]\nFoo=bar"), true }),
    [](const testing::TestParamInfo<KdeCase>& row) { return std::string(row.param.name); });

TEST_F(LinuxSystemProxyTest, OnlyTheLanExists)
{
    LinuxSystemProxy system;

    EXPECT_EQ(system.ActiveConnection(), std::make_pair(QStringLiteral("LAN"), true));
    // An empty name stands for the LAN in the other tests; any other connection is reported as
    // ENOENT, and the refused write below must leave the mode untouched.
    EXPECT_FALSE(system.Read(QStringLiteral("Modem")));
    EXPECT_EQ(system.LastError(), ENOENT);
    EXPECT_FALSE(system.Write(QStringLiteral("Modem"), settings(Direct)));
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'none'"));
}

TEST_F(LinuxSystemProxyTest, MalformedServerIsRefusedWithoutAChange)
{
    LinuxSystemProxy system;

    // 99999 lies above 65535, the largest port. The server has to be checked before the first key
    // is written, or the mode would no longer be 'none' below.
    EXPECT_FALSE(system.Write(QString(), settings(Direct | Proxy, QStringLiteral("10.9.8.7:99999"))));

    EXPECT_EQ(system.LastError(), EINVAL);
    EXPECT_EQ(get(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'none'"));
}

} // namespace
