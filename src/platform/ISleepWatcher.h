#pragma once

#include <functional>

/** Tells of the machine going to sleep and waking up again. */
class ISleepWatcher
{
public:
    virtual ~ISleepWatcher() = default;

    /**
     * Starts watching. Both handlers run on the thread that made the watcher. The machine does not
     * go to sleep before beforeSleep has returned (as far as the system lets a program hold it back).
     * Where the system cannot tell (no system bus, no logind), it logs so and the program carries on.
     */
    virtual void Start(std::function<void()> beforeSleep, std::function<void()> afterWake) = 0;
};
