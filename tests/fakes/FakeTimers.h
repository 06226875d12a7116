#pragma once

#include "control/ITimerService.h"

#include <map>

/** Timers that fire only when a test fires them. */
class FakeTimers final : public ITimerService
{
public:
    void SetHandler(std::function<void(TimerId)> handler) override { m_handler = std::move(handler); }
    void SetTimer(TimerId id, int milliseconds) override { running[id] = milliseconds; }
    void KillTimer(TimerId id) override { running.erase(id); }

    bool IsRunning(TimerId id) const { return running.count(id) != 0; }
    int Interval(TimerId id) const { return running.count(id) ? running.at(id) : -1; }

    /** Fires a running timer. @return false when it does not run */
    bool Fire(TimerId id)
    {
        if (!IsRunning(id)) {
            return false;
        }
        m_handler(id);
        return true;
    }

    std::map<TimerId, int> running;

private:
    std::function<void(TimerId)> m_handler;
};
