/*
 * Maps timer ids to QTimer objects it owns, so destroying the service destroys the timers and ends
 * their calls to the handler.
 */
#pragma once

#include "control/ITimerService.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

class QtTimerService final : public ITimerService
{
public:
    void SetHandler(std::function<void(TimerId)> handler) override;
    void SetTimer(TimerId id, int milliseconds) override;
    void KillTimer(TimerId id) override;

private:
    std::function<void(TimerId)> m_handler;
    std::map<TimerId, std::unique_ptr<QTimer>> m_timers;
};
