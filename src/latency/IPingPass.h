#pragma once

#include "app/MessageTarget.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/** Milliseconds by server address; a server without an answer has no entry. */
using ResponseTimes = std::map<QString, int32_t>;

/** A server to measure; its SSH port serves where ICMP echo is not permitted. */
struct PingTarget {
    QString address;
    uint16_t sshPort = 0;
};

/** What the main window hears of a measurement pass. */
class IPingListener
{
public:
    virtual ~IPingListener() = default;

    /** measured of total servers are done; the first comes with none measured. */
    virtual void OnPingProgress(int measured, int total) = 0;
    /**
     * A pass is done, with its table, or with none when it was stopped before its end; the pass has
     * ended by then.
     */
    virtual void OnPingDone(std::shared_ptr<const ResponseTimes> results) = 0;
};

/** A pass that measures the servers' round trips away from the main window. */
class IPingPass
{
public:
    virtual ~IPingPass() = default;

    /** @return false, changing nothing, while a pass runs; otherwise starts one over the targets */
    virtual bool Start(MessageTarget<IPingListener> window, std::shared_ptr<const std::vector<PingTarget>> targets) = 0;
    /** Asks a running pass to stop without waiting for it; Stop still has to follow. */
    virtual void RequestStop() = 0;
    /** Asks a running pass to stop, waits for it and marks it not running. */
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};
