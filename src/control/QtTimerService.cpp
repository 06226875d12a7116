/*
 * Keeps one repeating QTimer per id, made on the first SetTimer and reused afterwards; a timeout
 * passes its id to the one shared handler.
 */
#include "control/QtTimerService.h"

void QtTimerService::SetHandler(std::function<void(TimerId)> handler)
{
    m_handler = std::move(handler);
}

void QtTimerService::SetTimer(TimerId id, int milliseconds)
{
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id] {
            if (m_handler) {
                m_handler(id);
            }
        });
    }
    // Starting a timer that already runs begins its interval afresh with the new length.
    timer->start(milliseconds);
}

void QtTimerService::KillTimer(TimerId id)
{
    if (const auto it = m_timers.find(id); it != m_timers.end()) {
        it->second->stop();
    }
}
