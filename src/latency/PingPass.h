#pragma once

#include "latency/IPingPass.h"
#include "platform/IIcmpEcho.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/**
 * Measures the servers' round trips on a worker thread, one server after another: two echo
 * requests each, keeping the shorter answer. Reports only by posting to the main window.
 */
class PingPass final : public IPingPass
{
public:
    /** A fresh echo for every pass. */
    using EchoFactory = std::function<std::unique_ptr<IIcmpEcho>()>;

    explicit PingPass(EchoFactory factory);
    ~PingPass() override;
    PingPass(const PingPass&) = delete;
    PingPass& operator=(const PingPass&) = delete;

    bool Start(MessageTarget<IPingListener> window, std::shared_ptr<const QStringList> addresses) override;
    void RequestStop() override;
    void Stop() override;
    bool IsRunning() const override { return m_running.load(); }

private:
    void Run(MessageTarget<IPingListener> window, const std::shared_ptr<const QStringList>& addresses);

    const EchoFactory m_factory;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    std::jthread m_worker;
};
