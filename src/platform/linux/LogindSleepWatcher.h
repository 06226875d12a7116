#pragma once

#include "platform/ISleepWatcher.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QObject>

#include <memory>

/**
 * Sleep and wake as systemd-logind tells them on the system bus (PrepareForSleep), with a delay
 * inhibitor held between them so that the machine waits for the handler before it sleeps.
 */
class LogindSleepWatcher final : public QObject, public ISleepWatcher
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogindSleepWatcher)

public:
    explicit LogindSleepWatcher(QDBusConnection bus = QDBusConnection::systemBus());
    ~LogindSleepWatcher() override;

    void Start(std::function<void()> beforeSleep, std::function<void()> afterWake) override;

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    void takeInhibitor();
    void onInhibitAnswer();
    void releaseInhibitor();

    QDBusConnection m_bus;
    std::function<void()> m_beforeSleep;
    std::function<void()> m_afterWake;
    bool m_subscribed = false;
    std::unique_ptr<QDBusServiceWatcher> m_logindOwner;
    // Kept until the inhibitor is released: its answer holds a copy of the descriptor too.
    std::unique_ptr<QDBusPendingCallWatcher> m_inhibitCall;
    int m_inhibitor = -1;
    bool m_asleep = false;
};
