#pragma once

#include "latency/IPingPass.h"
#include "latency/IRoundTripProbe.h"
#include "platform/IIcmpEcho.h"
#include "platform/ITcpProbe.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/**
 * Measures the servers' round trips on a worker thread, all servers at once: two echo requests
 * each, keeping the shorter answer; by TCP connect to their SSH ports where ICMP echo is not
 * permitted. Reports only by posting to the main window.
 */
class PingPass final : public IPingPass
{
public:
    /** A fresh echo for every pass. */
    using EchoFactory = std::function<std::unique_ptr<IIcmpEcho>()>;
    /** A fresh probe for every pass that has no echo. */
    using TcpProbeFactory = std::function<std::unique_ptr<ITcpProbe>()>;

    /**
     * Requests under way at once. Enough that a hundred or two silent servers, each holding its
     * place for the time-out, leave room for the others; few enough that the replies to all of them
     * fit in an echo socket's receive buffer when they come in together, as on loopback, and that
     * as many connects stay far below the usual limit of 1,024 descriptors.
     */
    static constexpr size_t Window = 256;
    /** Between the first and the last, the window hears of progress at most this often. */
    static constexpr std::chrono::milliseconds ProgressInterval { 100 };

    explicit PingPass(EchoFactory echo, TcpProbeFactory tcp = {});
    ~PingPass() override;
    PingPass(const PingPass&) = delete;
    PingPass& operator=(const PingPass&) = delete;

    bool Start(MessageTarget<IPingListener> window, std::shared_ptr<const std::vector<PingTarget>> targets) override;
    void RequestStop() override;
    void Stop() override;
    bool IsRunning() const override { return m_running.load(); }

private:
    void Run(MessageTarget<IPingListener> window, const std::shared_ptr<const std::vector<PingTarget>>& targets);
    /** @return the echo, else TCP connects, else nothing; the log hears of a lack once */
    std::unique_ptr<IRoundTripProbe> openProbe();
    /** @return the table; nothing when stopped before its end */
    std::optional<ResponseTimes>
    measure(IRoundTripProbe& probe, const std::vector<PingTarget>& targets, MessageTarget<IPingListener>& window);

    const EchoFactory m_echoFactory;
    const TcpProbeFactory m_tcpFactory;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    // Only the worker uses it, and one pass's worker is joined before the next starts.
    bool m_noEchoLogged = false;
    // The probe of the pass under way, for RequestStop to wake.
    std::mutex m_probeLock;
    IRoundTripProbe* m_probe = nullptr;
    std::jthread m_worker;
};
