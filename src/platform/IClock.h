#pragma once

#include <cstdint>

/** The system's clocks. */
class IClock
{
public:
    virtual ~IClock() = default;

    /** Milliseconds since system start, wrapping at 32 bits like the system tick count. */
    virtual uint32_t TickCount() const = 0;
    /** Seconds since 1970-01-01 UTC. */
    virtual int64_t Now() const = 0;
};
