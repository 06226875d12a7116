#pragma once

#include "app/MessageTarget.h"
#include "platform/IIcmpEcho.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

/** Milliseconds by server address; a server without an answer has no entry. */
using ResponseTimes = std::map<QString, int32_t>;

/** What the main window hears of a measurement pass. */
class IPingListener
{
public:
    virtual ~IPingListener() = default;

    /** WindowMessage::PingDone, with the pass's table; the pass has ended by then. */
    virtual void OnPingDone(std::shared_ptr<const ResponseTimes> results) = 0;
};

/**
 * Measures the servers' round trips on a worker thread, one server after another: two echo
 * requests each, keeping the shorter answer. Reports only by posting to the main window.
 */
class PingPass final
{
public:
    /** A fresh echo for every pass. */
    using EchoFactory = std::function<std::unique_ptr<IIcmpEcho>()>;

    explicit PingPass(EchoFactory factory);
    ~PingPass();
    PingPass(const PingPass&) = delete;
    PingPass& operator=(const PingPass&) = delete;

    /** @return false, changing nothing, while a pass runs; otherwise starts one over the addresses */
    bool Start(MessageTarget<IPingListener> window, std::shared_ptr<const QStringList> addresses);
    /** Asks a running pass to stop without waiting for it; Stop still has to follow. */
    void RequestStop();
    /** Asks a running pass to stop, waits for it and marks it not running. */
    void Stop();

    bool IsRunning() const { return m_running.load(); }

private:
    void Run(MessageTarget<IPingListener> window, const std::shared_ptr<const QStringList>& addresses);

    const EchoFactory m_factory;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    std::jthread m_worker;
};
