/*
 * Runs Firefox headless on a profile until its startup file names the listener or the time is up,
 * then ends it and reports. Run returns at once and the rest happens in the event loop: poll asks
 * ListenerRecorded every 200 ms, end asks Firefox to stop, killer forces it 20 s later, and finish
 * calls done. The QProcess owns both timers and is the context of each connection, so deleting it
 * clears up the whole run.
 */
#include "firefox/client/FirefoxFirstStart.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

constexpr std::chrono::milliseconds PollInterval { 200 };
constexpr std::chrono::seconds EndGrace { 20 };

} // namespace

QString FirefoxFirstStart::Program()
{
    for (const QString& name : { QStringLiteral("firefox-esr"), QStringLiteral("firefox") }) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

bool FirefoxFirstStart::ListenerRecorded(const QString& profile)
{
    // The listener's name shows through the file's LZ4 compression.
    QFile startup(profile + QStringLiteral("/addonStartup.json.lz4"));
    // A file that is missing or cannot be opened counts as not recorded.
    return startup.open(QIODevice::ReadOnly) && startup.readAll().contains("onRequest");
}

void FirefoxFirstStart::Run(const QString& program,
                            const QString& profile,
                            std::function<void(bool recorded)> done,
                            std::chrono::milliseconds timeLimit)
{
    auto* firefox = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MOZ_HEADLESS"), QStringLiteral("1"));
    firefox->setProcessEnvironment(environment);
    firefox->setStandardOutputFile(QProcess::nullDevice());
    firefox->setStandardErrorFile(QProcess::nullDevice());
    auto* poll = new QTimer(firefox);
    auto* killer = new QTimer(firefox);
    killer->setSingleShot(true);
    // Shared, because the lambdas that set and read it outlive Run.
    auto recorded = std::make_shared<bool>(false);
    const QDeadlineTimer deadline(timeLimit);

    // Once written down, the record stays; what the end of this start writes is not needed.
    const auto end = [firefox, poll, killer] {
        poll->stop();
        if (firefox->state() != QProcess::NotRunning && !killer->isActive()) {
            firefox->terminate();
            killer->start(EndGrace);
        }
    };
    QObject::connect(poll, &QTimer::timeout, firefox, [profile, recorded, deadline, end] {
        *recorded = ListenerRecorded(profile);
        // The file is read before the deadline is asked, so a record found on the last tick still
        // counts.
        if (*recorded || deadline.hasExpired()) {
            end();
        }
    });
    QObject::connect(killer, &QTimer::timeout, firefox, [firefox] { firefox->kill(); });
    const auto finish = [firefox, poll, killer, profile, recorded, done = std::move(done)] {
        poll->stop();
        killer->stop();
        // Deferred, because finish runs inside a signal of this very object.
        firefox->deleteLater();
        // Looks once more, since Firefox may have written the file after the last tick or ended by
        // itself.
        done(*recorded || ListenerRecorded(profile));
    };
    QObject::connect(firefox, &QProcess::finished, firefox, finish);
    // A program that cannot start sends no finished.
    QObject::connect(firefox, &QProcess::errorOccurred, firefox, [finish](QProcess::ProcessError error) {
        // Other errors must not call finish: a crash also sends finished, and done would run
        // twice.
        if (error == QProcess::FailedToStart) {
            finish();
        }
    });
    firefox->start(program,
                   { QStringLiteral("--headless"),
                     QStringLiteral("--no-remote"),
                     QStringLiteral("--profile"),
                     profile,
                     QStringLiteral("about:blank") });
    poll->start(PollInterval);
}
