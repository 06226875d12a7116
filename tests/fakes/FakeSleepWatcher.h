#pragma once

#include "platform/ISleepWatcher.h"

/** A machine that sleeps and wakes when a test says so. */
class FakeSleepWatcher final : public ISleepWatcher
{
public:
    void Start(std::function<void()> beforeSleep, std::function<void()> afterWake) override
    {
        m_beforeSleep = std::move(beforeSleep);
        m_afterWake = std::move(afterWake);
    }

    bool IsStarted() const { return m_beforeSleep && m_afterWake; }
    void Sleep() { m_beforeSleep(); }
    void Wake() { m_afterWake(); }

private:
    std::function<void()> m_beforeSleep;
    std::function<void()> m_afterWake;
};
