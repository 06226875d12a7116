#pragma once

#include "support/WaitUntil.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>

/**
 * Firefox ESR as the real-Firefox tests run it: headless, in a home of the test's own, never on
 * the machine's display and without its crash reporter; ended as a user's closing ends it.
 */
class HeadlessFirefox final
{
public:
    /** configHome: its XDG_CONFIG_HOME, or empty for none. */
    explicit HeadlessFirefox(QString home, QString configHome = {})
        : m_home(std::move(home))
        , m_configHome(std::move(configHome))
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~HeadlessFirefox() { Stop(); }
    HeadlessFirefox(const HeadlessFirefox&) = delete;
    HeadlessFirefox& operator=(const HeadlessFirefox&) = delete;

    static bool Installed() { return !QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty(); }

    /**
     * Copies the fresh home that the run made once (CTest fixture firefox_profile, named by
     * SVO_FIREFOX_HOME_TEMPLATE) into home: as if Firefox had had its first start there.
     */
    static bool CopyFreshHome(const QString& home)
    {
        const QString fresh = qEnvironmentVariable("SVO_FIREFOX_HOME_TEMPLATE");
        return !fresh.isEmpty()
               && QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), fresh + QStringLiteral("/."), home })
                      == 0;
    }

    /** Copies the profile of that fresh home into folder. */
    static bool CopyFreshProfile(const QString& folder)
    {
        const QString firefox =
            qEnvironmentVariable("SVO_FIREFOX_HOME_TEMPLATE") + QStringLiteral("/.config/mozilla/firefox");
        const QStringList profiles = QDir(firefox).entryList({ QStringLiteral("*.default-esr") }, QDir::Dirs);
        return profiles.size() == 1 && QDir().mkpath(folder)
               && QProcess::execute(
                      QStringLiteral("cp"),
                      { QStringLiteral("-a"), firefox + '/' + profiles.first() + QStringLiteral("/."), folder })
                      == 0;
    }

    /** Starts it with --headless --no-remote and these arguments. @return whether it started */
    bool Start(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home);
        if (m_configHome.isEmpty()) {
            environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        } else {
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
        }
        environment.insert(QStringLiteral("MOZ_HEADLESS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("firefox-esr"),
                        QStringList { QStringLiteral("--headless"), QStringLiteral("--no-remote") } + arguments);
        return m_process.waitForStarted();
    }

    /**
     * Ends it with SIGTERM, which Firefox takes as a kill: it writes nothing more, and its native
     * host ends as its input closes. Killed if it lingers.
     */
    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        Output();
        m_process.terminate();
        if (!WaitUntil([this] { return m_process.state() == QProcess::NotRunning; }, std::chrono::minutes(1))) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }

    /** What it printed, over every start. */
    QByteArray Output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

private:
    QString m_home;
    QString m_configHome;
    QProcess m_process;
    QByteArray m_output;
};
