#pragma once

#include "latency/IPingPass.h"

#include <chrono>
#include <cstdint>
#include <vector>

/** One way of measuring round trips, many requests under way at once: ICMP echo or TCP connect. */
class IRoundTripProbe
{
public:
    using Clock = std::chrono::steady_clock;

    struct Outcome {
        uint32_t request = 0;
        /** Whether the server answered, as opposed to an error coming back about the request. */
        bool answered = false;
        Clock::time_point arrival;
    };

    virtual ~IRoundTripProbe() = default;

    /** The clock that arrivals are told on. */
    virtual Clock::time_point Now() const = 0;
    /**
     * Sends a request without waiting.
     * @param request names it in its outcome; unique among those under way
     * @return false when it failed at once, which is no answer
     */
    virtual bool Send(uint32_t request, const PingTarget& target) = 0;
    /**
     * Waits until an outcome is there, the deadline has passed or Wake was called.
     * @return at most one outcome per request sent and neither answered yet nor forgotten
     */
    virtual std::vector<Outcome> Receive(Clock::time_point deadline) = 0;
    /** The request's time is up: nothing that still comes of it counts. */
    virtual void Forget(uint32_t request) = 0;
    /** From any thread: the Receive under way, or else the next one, returns at once. */
    virtual void Wake() = 0;
};
