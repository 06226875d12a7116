#pragma once

#include "firefox/client/FirefoxExtensionFiles.h"
#include "firefox/client/FirefoxProfileLocator.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

/**
 * A user's home with Firefox's folders as Firefox 153 leaves them after its first start: the
 * profile in use named by the install section, an unused profile marked Default=1 beside it.
 * Also the two files of our extension: a small package (a ZIP with a manifest.json) and a host program.
 */
class FirefoxFixture
{
public:
    enum class Layout {
        Config, // $XDG_CONFIG_HOME/mozilla/firefox, where a fresh home gets it
        Legacy, // ~/.mozilla/firefox
    };

    static inline const QString ExtensionId = QStringLiteral("firefox-extension@sarvelo-vezedevu");
    static constexpr const char* UsedProfileName = "r62dppor.default-esr";
    static constexpr const char* UnusedProfileName = "hsg7kgc5.default";
    // What a fresh profile holds, as Firefox wrote it (two of its own entries kept).
    static constexpr const char* FirefoxPermissions =
        R"({"newtab@mozilla.org":{"permissions":["internal:privateBrowsingAllowed","internal:svgContextPropertiesAllowed"],"origins":[],"data_collection":[]},"default-theme@mozilla.org":{"permissions":["internal:privateBrowsingAllowed","internal:svgContextPropertiesAllowed"],"origins":[],"data_collection":[]}})";
    static constexpr const char* FirefoxPrefs =
        "// Mozilla User Preferences\n\n"
        "user_pref(\"app.normandy.first_run\", false);\n"
        "user_pref(\"browser.startup.homepage_override.mstone\", \"153.9.0\");\n";

    explicit FirefoxFixture(Layout layout = Layout::Config)
    {
        // The configuration home lies beside the home, so that what lands there (the channel's
        // secret) is told apart from the profile at a glance.
        QDir().mkpath(dir.file(QStringLiteral("config")));
        QDir().mkpath(dir.file(QStringLiteral("home")));
        const QString root = layout == Layout::Config ? QStringLiteral("config/mozilla/firefox")
                                                      : QStringLiteral("home/.mozilla/firefox");
        m_configFolder = dir.file(root);
        dir.write(root + QStringLiteral("/profiles.ini"),
                  QByteArray("[Profile1]\nName=default\nIsRelative=1\nPath=") + UnusedProfileName
                      + "\nDefault=1\n\n[Profile0]\nName=default-esr\nIsRelative=1\nPath=" + UsedProfileName
                      + "\n\n[General]\nStartWithLastProfile=1\nVersion=2\n\n[Install3B6073811A6ABF12]\nDefault="
                      + UsedProfileName + "\nLocked=1\n\n");
        dir.write(root + QStringLiteral("/installs.ini"),
                  QByteArray("[3B6073811A6ABF12]\nDefault=") + UsedProfileName + "\nLocked=1\n\n");
        dir.write(root + QLatin1Char('/') + QLatin1String(UnusedProfileName) + QStringLiteral("/times.json"), "{}");
        const QString profile = root + QLatin1Char('/') + QLatin1String(UsedProfileName);
        dir.write(profile + QStringLiteral("/prefs.js"), FirefoxPrefs);
        QFile::setPermissions(dir.file(profile + QStringLiteral("/prefs.js")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        dir.write(profile + QStringLiteral("/extension-preferences.json"), FirefoxPermissions);
        dir.write(profile + QStringLiteral("/times.json"), "{\"created\":1797192410431,\"firstUse\":null}\n");
        // The build lies outside the home, so that a change of it is no change of the user's files.
        dir.write(profile + QStringLiteral("/compatibility.ini"),
                  "[Compatibility]\nLastVersion=153.9.0_20261202012535/20261202012535\nLastPlatformDir="
                      + firefoxBuild.path().toUtf8() + "\n");
        SetUpdateChannel("esr");
        m_profile = dir.file(profile);

        MakePackage(dir.file(QStringLiteral("bin/sarvelo-firefox.xpi")),
                    Manifest(QStringLiteral("firefox-extension@sarvelo-vezedevu")),
                    "// the fixture does nothing\n");
        dir.write(QStringLiteral("bin/sarvelo-firefox-host"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(dir.file(QStringLiteral("bin/sarvelo-firefox-host")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    /**
     * The update channel of the Firefox build that last ran the profile: "esr" (the default) runs
     * our unsigned extension, "release" runs only signed ones.
     */
    void SetUpdateChannel(const QByteArray& channel)
    {
        firefoxBuild.write(QStringLiteral("defaults/pref/channel-prefs.js"),
                           "pref(\"app.update.channel\", \"" + channel + "\");\n");
    }

    QString Home() const { return dir.file(QStringLiteral("home")); }
    QString ConfigFolder() const { return m_configFolder; }
    QString Profile() const { return m_profile; }
    QString ConfigHome() const { return dir.file(QStringLiteral("config")); }
    FirefoxProfileLocator::Environment Environment() const { return { Home(), ConfigHome() }; }
    FirefoxExtensionFiles Files() const
    {
        return { dir.file(QStringLiteral("bin/sarvelo-firefox.xpi")),
                 dir.file(QStringLiteral("bin/sarvelo-firefox-host")),
                 {} };
    }

    /** A manifest v2 with the id, the permissions of ours, and one background script. */
    static QByteArray Manifest(const QString& id)
    {
        return QStringLiteral(R"({"manifest_version":2,"name":"fixture","version":"1.0",)"
                              R"("browser_specific_settings":{"gecko":{"id":"%1","strict_min_version":"91.1"}},)"
                              R"("permissions":["proxy","nativeMessaging","<all_urls>"],)"
                              R"("background":{"scripts":["background.js"]}})")
            .arg(id)
            .toUtf8();
    }

    /** A package of the two files, made with zip; signed: with the files of Mozilla's signature (not a valid one). */
    static bool MakePackage(const QString& path,
                            const QByteArray& manifest,
                            const QByteArray& background,
                            bool signedPackage = false)
    {
        QTemporaryDir scratch;
        QFile manifestFile(scratch.filePath(QStringLiteral("manifest.json")));
        QFile backgroundFile(scratch.filePath(QStringLiteral("background.js")));
        if (!manifestFile.open(QIODevice::WriteOnly) || !backgroundFile.open(QIODevice::WriteOnly)) {
            return false;
        }
        manifestFile.write(manifest);
        backgroundFile.write(background);
        manifestFile.close();
        backgroundFile.close();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QProcess zip;
        zip.setWorkingDirectory(scratch.path());
        QStringList entries { QStringLiteral("manifest.json"), QStringLiteral("background.js") };
        if (signedPackage) {
            QDir(scratch.path()).mkdir(QStringLiteral("META-INF"));
            for (const QString& name :
                 { QStringLiteral("META-INF/cose.sig"), QStringLiteral("META-INF/mozilla.rsa") }) {
                QFile signature(scratch.filePath(name));
                if (!signature.open(QIODevice::WriteOnly) || signature.write("signature") != 9) {
                    return false;
                }
                entries << name;
            }
        }
        zip.start(QStringLiteral("zip"), QStringList { "-q", "-X", path } + entries);
        return zip.waitForFinished(30000) && zip.exitCode() == 0;
    }

    TempDir dir;
    TempDir firefoxBuild;

private:
    QString m_configFolder;
    QString m_profile;
};
