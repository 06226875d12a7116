#include "support/CliRunner.h"
#include "support/FileTree.h"
#include "support/FirefoxFixture.h"
#include "support/HeadlessFirefox.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString Id = FirefoxFixture::ExtensionId;

/**
 * A page for Firefox to load, and where the fixture extension reports each request for it that
 * passes its proxy handler, with whether the request came from a private window.
 */
class ReportServer
{
public:
    ReportServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray line = request.left(request.indexOf("\r\n"));
                    const QString path = QString::fromUtf8(line.mid(4, line.indexOf(' ', 4) - 4));
                    if (path.startsWith(QLatin1String("/report?"))) {
                        reports << path.mid(8);
                    } else if (path.startsWith(QLatin1String("/page"))) {
                        ++pageLoads;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n"
                                  "Connection: close\r\n\r\n<p>page</p>\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    /** The page for one start of Firefox: a late report of an earlier start is told apart by its run. */
    QString PageUrl(int run) const
    {
        return QStringLiteral("http://127.0.0.1:%1/page?run=%2").arg(m_server.serverPort()).arg(run);
    }
    uint16_t Port() const { return m_server.serverPort(); }

    QStringList reports;
    int pageLoads = 0;

private:
    QTcpServer m_server;
};

/**
 * The real Firefox ESR, headless, in a home of its own, and the real sarvelo-cli as a portable copy
 * beside a fixture extension that reports to this test when it runs.
 */
class FirefoxInstallTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!HeadlessFirefox::Installed()) {
            GTEST_SKIP() << "firefox-esr is not installed (scripts/setup installs it)";
        }
        // As after a new user's first start of Firefox.
        ASSERT_TRUE(QDir().mkpath(home()));
        ASSERT_TRUE(HeadlessFirefox::CopyFreshHome(home()));
        ASSERT_FALSE(profile().isEmpty());
        ASSERT_TRUE(QDir().mkpath(m_dir.file("bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(SVO_CLI), m_dir.file("bin/sarvelo-cli")));
        // Reports every request for the page that passes its proxy handler. Once its handler is in
        // place it opens the page in a private window of its own, which Firefox allows only an
        // extension with the private-browsing permission.
        const QByteArray background =
            QStringLiteral(
                "browser.proxy.onRequest.addListener(details => {\n"
                "  const url = new URL(details.url);\n"
                "  if (url.pathname === '/page') {\n"
                "    fetch('http://127.0.0.1:%1/report?incognito=' + details.incognito + '&' + url.search.slice(1));\n"
                "  }\n"
                "  return { type: 'direct' };\n"
                "}, { urls: ['<all_urls>'] });\n"
                "browser.windows.create({ incognito: true, url: 'http://127.0.0.1:%1/page?run=extension' })\n"
                "  .catch(error => fetch('http://127.0.0.1:%1/report?refused=' + encodeURIComponent(error)));\n")
                .arg(m_reports.Port())
                .toUtf8();
        ASSERT_TRUE(FirefoxFixture::MakePackage(
            m_dir.file("bin/sarvelo-firefox.xpi"), FirefoxFixture::Manifest(Id), background));
        ASSERT_TRUE(m_dir.write("bin/sarvelo-firefox-host", "#!/bin/sh\nexit 0\n"));
        QFile::setPermissions(m_dir.file("bin/sarvelo-firefox-host"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString home() const { return m_dir.file("home"); }

    CliResult cli(const QStringList& arguments) const
    {
        QProcess process;
        m_cli.StartProgram(process,
                           m_dir.file("bin/sarvelo-cli"),
                           arguments,
                           { { QStringLiteral("HOME"), home() }, { QStringLiteral("XDG_CONFIG_HOME"), QString() } });
        process.waitForFinished(60000);
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()) };
    }

    // Firefox on the profile it picks itself, as a user starts it, with a page in a private window.
    void startFirefox(const QString& privatePage)
    {
        ASSERT_TRUE(m_firefox.Start({ QStringLiteral("--private-window"), privatePage }));
    }

    QString profile() const
    {
        const QString folder = home() + QStringLiteral("/.config/mozilla/firefox");
        for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name.endsWith(QLatin1String(".default-esr"))) {
                return folder + QLatin1Char('/') + name;
            }
        }
        return {};
    }

    std::vector<std::string> tree() const
    {
        return FileTree(home(), { QStringLiteral(".cache"), QStringLiteral(".config/sarvelo-vezedevu") });
    }

    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // prefs.js's lines for the preferences the install sets; Firefox rewrites the others at will.
    QStringList ourPrefs() const
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(read(profile() + "/prefs.js")).split(QLatin1Char('\n'))) {
            for (const char* name :
                 { "xpinstall.signatures.required", "extensions.autoDisableScopes", "extensions.startupScanScopes" }) {
                if (line.contains(QLatin1String(name))) {
                    lines << line;
                }
            }
        }
        return lines;
    }

    QJsonObject permissions() const
    {
        return QJsonDocument::fromJson(read(profile() + "/extension-preferences.json")).object();
    }

    // Firefox's own list of add-ons, and our entry in it.
    QJsonObject firefoxEntry() const
    {
        const QJsonArray addons =
            QJsonDocument::fromJson(read(profile() + "/extensions.json")).object().value("addons").toArray();
        for (const QJsonValue& addon : addons) {
            if (addon.toObject().value("id").toString() == Id) {
                return addon.toObject();
            }
        }
        return {};
    }

    TempDir m_dir;
    CliRunner m_cli;
    ReportServer m_reports;
    HeadlessFirefox m_firefox { home() };
};

TEST_F(FirefoxInstallTest, APrivateWindowsPagePassesTheInstalledExtensionAndRemovalLeavesNoTrace)
{
    const QStringList prefsBefore = ourPrefs();
    const QJsonObject permissionsBefore = permissions();
    EXPECT_FALSE(permissionsBefore.isEmpty());

    // While Firefox runs, install is refused and changes nothing.
    ASSERT_TRUE(m_firefox.Start({ QStringLiteral("about:blank") }));
    ASSERT_TRUE(WaitUntil([this] { return QFileInfo(profile() + "/lock").isSymLink(); }, 2min));
    const CliResult refused = cli({ "firefox", "install" });
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QLatin1String("Please close Firefox before extension install!")))
        << refused.err.toStdString();
    EXPECT_FALSE(QFile::exists(profile() + "/user.js"));
    EXPECT_FALSE(QFile::exists(home() + "/.mozilla"));
    m_firefox.Stop();
    EXPECT_FALSE(QFileInfo(profile() + "/lock").isSymLink()) << "a closed Firefox leaves no lock";

    const CliResult install = cli({ "firefox", "install" });
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();

    startFirefox(m_reports.PageUrl(1));
    const QString fromItsWindow = QStringLiteral("incognito=true&run=extension");
    EXPECT_TRUE(WaitUntil([&] { return m_reports.reports.contains(fromItsWindow); }, 2min))
        << "the extension's private window never passed its handler: " << m_reports.reports.join(' ').toStdString()
        << m_firefox.Output().toStdString();
    // While Firefox runs, removal is refused too.
    const CliResult early = cli({ "firefox", "remove" });
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_TRUE(early.err.contains(QLatin1String("Please close Firefox before extension uninstall!")));
    EXPECT_TRUE(QFile::exists(profile() + "/extensions/" + Id + ".xpi"));
    // Firefox writes down the extensions it runs a while after they have started.
    EXPECT_TRUE(WaitUntil([this] { return firefoxEntry().value("active").toBool(); }, 2min));
    m_firefox.Stop();

    EXPECT_TRUE(firefoxEntry().value("active").toBool());
    EXPECT_NE(ourPrefs(), prefsBefore) << "Firefox copied user.js's values into prefs.js";
    const CliResult status = cli({ "firefox", "status" });
    EXPECT_TRUE(status.out.contains(QLatin1String("extension: installed, loaded by Firefox\n")))
        << status.out.toStdString();

    const auto beforeRemoval = tree();
    const CliResult remove = cli({ "firefox", "remove" });
    ASSERT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_FALSE(QFile::exists(profile() + "/user.js"));
    EXPECT_FALSE(QFile::exists(profile() + "/extensions/" + Id + ".xpi"));
    EXPECT_FALSE(QFile::exists(home() + "/.mozilla")) << "the host manifest and the folders made for it are gone";
    EXPECT_EQ(ourPrefs(), prefsBefore);
    EXPECT_EQ(permissions(), permissionsBefore);
    // Firefox's own files are untouched: only what the install changed differs.
    const QString profileFolder = QDir(home()).relativeFilePath(profile());
    const QStringList ours { profileFolder + "/user.js",
                             profileFolder + "/prefs.js",
                             profileFolder + "/extension-preferences.json",
                             profileFolder + "/extensions",
                             QStringLiteral(".mozilla") };
    EXPECT_EQ(FileTree(home(), ours + QStringList { ".cache", ".config/sarvelo-vezedevu" }), [&] {
        std::vector<std::string> kept;
        for (const std::string& entry : beforeRemoval) {
            const QString path = QString::fromStdString(entry).section(QLatin1Char(' '), 1, 1);
            if (std::none_of(ours.begin(), ours.end(), [&](const QString& o) {
                    return path == o || path.startsWith(o + QLatin1Char('/'));
                })) {
                kept.push_back(entry);
            }
        }
        return kept;
    }());

    // The next start runs without it. Reports the last start sent as it ended are taken in first.
    RunEventsFor(2s);
    m_reports.reports.clear();
    m_reports.pageLoads = 0;
    startFirefox(m_reports.PageUrl(2));
    ASSERT_TRUE(WaitUntil([this] { return m_reports.pageLoads > 0; }, 2min)) << m_firefox.Output().toStdString();
    RunEventsFor(5s);
    m_firefox.Stop();
    EXPECT_FALSE(m_reports.reports.join(' ').contains(QLatin1String("run=2")))
        << m_reports.reports.join(' ').toStdString();
}

TEST_F(FirefoxInstallTest, AFirefoxThatDemandsSignaturesIsReportedAndRemovalCleansUp)
{
    const QStringList prefsBefore = ourPrefs();
    ASSERT_EQ(cli({ "firefox", "install" }).exitCode, 0);
    // Stands for a Firefox release, which demands signed extensions whatever user.js says.
    QFile userJs(profile() + "/user.js");
    ASSERT_TRUE(userJs.open(QIODevice::Append));
    userJs.write("user_pref(\"xpinstall.signatures.required\", true);\n");
    userJs.close();

    // Firefox deletes an unsigned package it has not met before, and turns off one it has met (at
    // the install's own start of Firefox).
    startFirefox(m_reports.PageUrl(1));
    ASSERT_TRUE(WaitUntil(
        [this] {
            return !QFile::exists(profile() + "/extensions/" + Id + ".xpi")
                   || firefoxEntry().value("appDisabled").toBool();
        },
        2min))
        << "Firefox runs the unsigned package";
    m_firefox.Stop();

    const CliResult status = cli({ "firefox", "status" });
    EXPECT_TRUE(status.out.contains(QLatin1String("extension: refused by Firefox\n"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QLatin1String("Firefox did not load"))) << status.out.toStdString();
    const CliResult again = cli({ "firefox", "install" });
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QLatin1String("Firefox did not load"))) << again.err.toStdString();

    const CliResult remove = cli({ "firefox", "remove" });
    ASSERT_EQ(remove.exitCode, 0) << remove.err.toStdString();
    EXPECT_EQ(ourPrefs(), prefsBefore);
    EXPECT_EQ(read(profile() + "/user.js"), QByteArray("user_pref(\"xpinstall.signatures.required\", true);\n"))
        << "only the stand-in's own line is left";
    EXPECT_FALSE(read(profile() + "/extension-preferences.json").contains(Id.toUtf8()));
    EXPECT_FALSE(QFile::exists(home() + "/.mozilla"));
}

} // namespace
