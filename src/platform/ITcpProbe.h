#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

/** How a TCP connect ended. */
struct TcpProbeOutcome {
    uint32_t token = 0;
    /** 0 when it connected; otherwise the system's code, as ECONNREFUSED. */
    int errorCode = 0;
    /** When it ended, on the probe's clock. */
    std::chrono::steady_clock::time_point arrival;
};

/** TCP connects to IPv4 addresses, many under way at once, each closed again as soon as it ends. */
class ITcpProbe
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ITcpProbe() = default;

    /** @return nothing when connects can be made; otherwise why not */
    virtual std::optional<QString> Open() = 0;
    /** The clock that outcomes are told on. */
    virtual Clock::time_point Now() const = 0;
    /**
     * Starts a connect without waiting; its outcome comes from Receive, even one known at once.
     * @param token names the connect in its outcome; unique among those under way
     * @param address dotted IPv4 address, never a name to resolve
     * @return 0, or the system's error code when no connect could be started
     */
    virtual int Start(uint32_t token, const QString& address, uint16_t port) = 0;
    /** Waits until a connect has ended, the deadline has passed or Wake was called; returns what has ended. */
    virtual std::vector<TcpProbeOutcome> Receive(Clock::time_point deadline) = 0;
    /** Gives a connect under way up; it brings no outcome. */
    virtual void Cancel(uint32_t token) = 0;
    /** From any thread: the Receive under way, or else the next one, returns at once. */
    virtual void Wake() = 0;
    virtual void Close() = 0;
};
