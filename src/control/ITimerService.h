#pragma once

#include <functional>

/** The program's timers, numbered as the original program's timers were. */
enum class TimerId : int {
    Reconnect = 101,
    PingRepeat = 295,
    SecondTick = 35013,
    ServiceRetry = 35014,
    ServiceRefresh = 35015,
};

/** Timers by number: each fires again and again at its interval until it is killed. */
class ITimerService
{
public:
    virtual ~ITimerService() = default;

    /** Called on the owner's thread when a timer fires. */
    virtual void SetHandler(std::function<void(TimerId)> handler) = 0;
    /** Starts the timer, or restarts it with the new interval. */
    virtual void SetTimer(TimerId id, int milliseconds) = 0;
    virtual void KillTimer(TimerId id) = 0;
};
