/*
 * Runs one handler before the machine sleeps and another after it wakes, using logind's
 * PrepareForSleep signal on D-Bus. While awake it tries to hold a delay inhibitor, a descriptor
 * that makes logind wait; it lets go after the first handler returns and asks for a new one after
 * waking. Start sets up the signal and a watcher for logind restarts, then asks for the inhibitor,
 * whose answer arrives asynchronously. m_asleep, m_inhibitCall and m_inhibitor together decide
 * whether a request is made and an answer kept.
 */
#include "platform/linux/LogindSleepWatcher.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The program's log takes it in (see Log::SetProcess).
Q_LOGGING_CATEGORY(sleepWatcherLog, "svo.platform.sleep")

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString Path = QStringLiteral("/org/freedesktop/login1");
const QString Manager = QStringLiteral("org.freedesktop.login1.Manager");

void logInfo(const QString& text)
{
    qCInfo(sleepWatcherLog).noquote() << text;
}

void logError(const QString& text)
{
    qCCritical(sleepWatcherLog).noquote() << text;
}

void logUnwatched(const QString& why)
{
    logInfo(QStringLiteral("LogindSleepWatcher: ") + why + QStringLiteral(": suspend and resume go unnoticed"));
}

} // namespace

LogindSleepWatcher::LogindSleepWatcher(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

LogindSleepWatcher::~LogindSleepWatcher()
{
    if (m_subscribed) {
        m_bus.disconnect(
            Service, Path, Manager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    }
    releaseInhibitor();
}

// Without a bus or a subscription it returns early and neither handler will run; no inhibitor is
// asked for, since no sleep signal would come to release it.
void LogindSleepWatcher::Start(std::function<void()> beforeSleep, std::function<void()> afterWake)
{
    m_beforeSleep = std::move(beforeSleep);
    m_afterWake = std::move(afterWake);
    if (!m_bus.isConnected()) {
        logUnwatched(QStringLiteral("no system bus (") + m_bus.lastError().message() + QLatin1Char(')'));
        return;
    }
    if (!m_bus.connect(
            Service, Path, Manager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)))) {
        logError(QStringLiteral("LogindSleepWatcher: PrepareForSleep could not be watched: ")
                 + m_bus.lastError().message());
        return;
    }
    m_subscribed = true;
    // A logind that starts later, or again, hands out inhibitors of its own.
    m_logindOwner = std::make_unique<QDBusServiceWatcher>(Service, m_bus, QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_logindOwner.get(),
            &QDBusServiceWatcher::serviceOwnerChanged,
            this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An inhibitor from the former owner is useless, and a call still pending to it
                // would keep takeInhibitor from asking anew.
                releaseInhibitor();
                // An empty owner means that logind has gone. During sleep the request is left to
                // the wake signal.
                if (!newOwner.isEmpty() && !m_asleep) {
                    logInfo(QStringLiteral("LogindSleepWatcher: logind appeared"));
                    takeInhibitor();
                }
            });
    takeInhibitor();
}

void LogindSleepWatcher::onPrepareForSleep(bool start)
{
    if (start) {
        logInfo(QStringLiteral("LogindSleepWatcher: the machine is going to sleep"));
        // Set before the handler, so that an answer coming in while it runs is not kept.
        m_asleep = true;
        if (m_beforeSleep) {
            m_beforeSleep();
        }
        // logind suspends as soon as the last delay inhibitor is gone: only after the handler.
        releaseInhibitor();
        return;
    }
    logInfo(QStringLiteral("LogindSleepWatcher: the machine woke up"));
    m_asleep = false;
    if (m_afterWake) {
        m_afterWake();
    }
    takeInhibitor();
}

void LogindSleepWatcher::takeInhibitor()
{
    // One inhibitor or pending request is enough. A finished call that failed does not block, so
    // waking or a new logind leads to another try.
    if (m_inhibitor >= 0 || (m_inhibitCall && !m_inhibitCall->isFinished())) {
        return;
    }
    if (!(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        logError(QStringLiteral("LogindSleepWatcher: the system bus passes no file descriptors, so sleep "
                                "cannot be delayed until the connection is closed"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Sarvelo Vezedevu")
         << QStringLiteral("Closing the connection and giving the browsers' proxy settings back")
         << QStringLiteral("delay");
    m_inhibitCall = std::make_unique<QDBusPendingCallWatcher>(m_bus.asyncCall(call));
    connect(m_inhibitCall.get(), &QDBusPendingCallWatcher::finished, this, &LogindSleepWatcher::onInhibitAnswer);
}

void LogindSleepWatcher::onInhibitAnswer()
{
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *m_inhibitCall;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        // A missing logind is logged as information, not as an error; the owner watcher asks again
        // if it appears.
        if (error.type() == QDBusError::ServiceUnknown
            || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            logUnwatched(QStringLiteral("logind is not running"));
        } else {
            logError(QStringLiteral("LogindSleepWatcher: logind refused a delay inhibitor: ") + error.name()
                     + QLatin1Char(' ') + error.message());
        }
        return;
    }
    const QDBusUnixFileDescriptor descriptor = reply.value();
    if (!descriptor.isValid()) {
        logError(QStringLiteral("LogindSleepWatcher: logind's delay inhibitor came without a valid descriptor"));
        return;
    }
    // A delay granted after the sleep began would only hold the sleep back until logind gives up waiting.
    if (m_asleep) {
        // This slot runs within the watcher's own signal, so the watcher is deleted later, and the
        // descriptor in its reply goes with it.
        m_inhibitCall.release()->deleteLater();
        return;
    }
    // The reply closes its descriptor when it is destroyed, so a duplicate is kept. Close-on-exec
    // keeps started programs from inheriting it and holding up sleep.
    m_inhibitor = fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (m_inhibitor < 0) {
        logError(QStringLiteral("LogindSleepWatcher: the delay inhibitor could not be kept code: %1").arg(errno));
    }
}

// logind sees the inhibitor as released when its last copy is closed, so both the duplicate and
// the reply go. A request still pending is dropped as well, and its answer is not handled.
void LogindSleepWatcher::releaseInhibitor()
{
    if (m_inhibitor >= 0) {
        ::close(m_inhibitor);
        m_inhibitor = -1;
        logInfo(QStringLiteral("LogindSleepWatcher: delay inhibitor released"));
    }
    // The answer's own copy of the descriptor goes with it.
    m_inhibitCall.reset();
}
