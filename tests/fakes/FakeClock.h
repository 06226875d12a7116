/*
 * Keeps both times in atomics, so one thread may advance them while another reads.
 */
#pragma once

#include "platform/IClock.h"

#include <atomic>

/** A clock that moves only when told to. */
class FakeClock final : public IClock
{
public:
    uint32_t TickCount() const override { return tick.load(); }
    int64_t Now() const override { return now.load(); }

    void Advance(uint32_t milliseconds)
    {
        tick += milliseconds;
        /* Whole seconds only: Advance(1500) adds 1500 ticks but one second. */
        now += milliseconds / 1000;
    }

    std::atomic<uint32_t> tick { 1000 };
    std::atomic<int64_t> now { 1'700'000'000 };
};
