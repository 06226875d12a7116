/*
 * Reads milliseconds from the steady clock and whole seconds from the system clock.
 */
#include "platform/linux/SystemClock.h"

#include <chrono>

uint32_t SystemClock::TickCount() const
{
    const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count());
}

int64_t SystemClock::Now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
