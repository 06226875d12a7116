#include "latency/PingPass.h"

#include "app/Log.h"
#include "latency/IcmpPing.h"
#include "latency/TcpPing.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

namespace {

using Clock = IRoundTripProbe::Clock;

constexpr std::chrono::milliseconds Timeout { IcmpPing::TimeoutMilliseconds };

int32_t roundedUp(Clock::duration roundTrip)
{
    // A reply faster than a millisecond still has to read as an answer.
    return static_cast<int32_t>(std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(roundTrip).count()));
}

} // namespace

PingPass::PingPass(EchoFactory echo, TcpProbeFactory tcp)
    : m_echoFactory(std::move(echo))
    , m_tcpFactory(std::move(tcp))
{
}

PingPass::~PingPass()
{
    Stop();
}

bool PingPass::Start(MessageTarget<IPingListener> window, std::shared_ptr<const std::vector<PingTarget>> targets)
{
    if (m_running.load()) {
        return false;
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_stop = false;
    m_running = true;
    m_worker = std::jthread([this, window, targets = std::move(targets)] { Run(window, targets); });
    return true;
}

void PingPass::RequestStop()
{
    std::lock_guard guard(m_probeLock);
    m_stop = true;
    if (m_probe) {
        m_probe->Wake();
    }
}

void PingPass::Stop()
{
    RequestStop();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_running = false;
}

void PingPass::Run(MessageTarget<IPingListener> window, const std::shared_ptr<const std::vector<PingTarget>>& targets)
{
    static const std::vector<PingTarget> none;
    const std::vector<PingTarget>& all = targets ? *targets : none;
    window.Post(&IPingListener::OnPingProgress, 0, int(all.size()));
    std::optional<ResponseTimes> table;
    if (std::unique_ptr<IRoundTripProbe> probe = openProbe()) {
        {
            std::lock_guard guard(m_probeLock);
            m_probe = probe.get();
        }
        table = measure(*probe, all, window);
        std::lock_guard guard(m_probeLock);
        m_probe = nullptr;
    } else {
        // Nothing to measure with: the pass completes with every server unknown.
        table.emplace();
    }
    if (!table) {
        // Abandoned: the next pass may start (the owner's stop was perhaps called off, as by Cancel
        // on the exit question), and the window hears that this one brought nothing.
        m_running = false;
        window.Post(&IPingListener::OnPingDone, std::shared_ptr<const ResponseTimes>());
        return;
    }
    m_stop = false;
    m_running = false;
    window.Post(&IPingListener::OnPingDone, std::make_shared<const ResponseTimes>(std::move(*table)));
}

std::unique_ptr<IRoundTripProbe> PingPass::openProbe()
{
    auto echo = std::make_unique<IcmpPing>(m_echoFactory ? m_echoFactory() : nullptr);
    if (echo->IsOpen()) {
        return echo;
    }
    const QString reason = QStringLiteral("CIcmpPing no ICMP socket: ") + echo->OpenFailure();
    echo.reset();
    std::unique_ptr<TcpPing> tcp;
    if (m_tcpFactory) {
        tcp = std::make_unique<TcpPing>(m_tcpFactory());
    }
    const bool fallback = tcp && tcp->IsOpen();
    // Nothing changes from one pass to the next: once is enough.
    if (!m_noEchoLogged) {
        m_noEchoLogged = true;
        if (fallback) {
            LogInfo(reason + QStringLiteral("; measuring TCP connects to the SSH ports instead"));
        } else {
            LogError(tcp ? reason + QStringLiteral("; no TCP connects either: ") + tcp->OpenFailure() : reason);
        }
    }
    if (!fallback) {
        return nullptr;
    }
    return tcp;
}

std::optional<ResponseTimes>
PingPass::measure(IRoundTripProbe& probe, const std::vector<PingTarget>& targets, MessageTarget<IPingListener>& window)
{
    struct Server {
        int echoes = 0;
        int32_t kept = -1;
    };
    struct Request {
        size_t server;
        Clock::time_point sent;
    };
    const size_t total = targets.size();
    std::vector<Server> servers(total);
    std::unordered_map<uint32_t, Request> underWay;
    // In the order sent, which is the order of their deadlines.
    std::deque<std::pair<Clock::time_point, uint32_t>> deadlines;
    std::deque<size_t> secondEchoes;
    size_t next = 0;
    size_t measured = 0;
    size_t reported = 0;
    uint32_t nextRequest = 0;
    Clock::time_point lastReport = probe.Now();

    const auto finish = [&](size_t index, int32_t milliseconds) {
        Server& server = servers[index];
        // The second echo follows the first, as the first may have paid for setting up the path
        // (ARP, a NAT entry); it counts only as an improvement on a first answer.
        if (server.echoes++ == 0) {
            server.kept = milliseconds;
            secondEchoes.push_back(index);
            return;
        }
        if (milliseconds > 0 && milliseconds < server.kept) {
            server.kept = milliseconds;
        }
        ++measured;
    };

    while (measured < total) {
        if (m_stop.load()) {
            return std::nullopt;
        }
        // Second echoes first, so that the servers under way are done with soon.
        while (underWay.size() < Window && (!secondEchoes.empty() || next < total)) {
            size_t index = next;
            if (!secondEchoes.empty()) {
                index = secondEchoes.front();
                secondEchoes.pop_front();
            } else {
                ++next;
            }
            const uint32_t request = nextRequest++;
            const Clock::time_point sent = probe.Now();
            if (probe.Send(request, targets[index])) {
                underWay.emplace(request, Request { index, sent });
                deadlines.emplace_back(sent + Timeout, request);
            } else {
                finish(index, -1);
            }
        }
        if (underWay.empty()) {
            continue;
        }
        while (!underWay.contains(deadlines.front().second)) {
            deadlines.pop_front();
        }
        // Whatever came in by now is among what Receive returns, however late it returns.
        const Clock::time_point checked = probe.Now();
        for (const IRoundTripProbe::Outcome& outcome : probe.Receive(deadlines.front().first)) {
            const auto found = underWay.find(outcome.request);
            if (found == underWay.end()) {
                continue;
            }
            const Clock::duration roundTrip = outcome.arrival - found->second.sent;
            finish(found->second.server, outcome.answered && roundTrip <= Timeout ? roundedUp(roundTrip) : -1);
            underWay.erase(found);
        }
        while (!deadlines.empty() && deadlines.front().first <= checked) {
            if (const auto found = underWay.find(deadlines.front().second); found != underWay.end()) {
                probe.Forget(found->first);
                finish(found->second.server, -1);
                underWay.erase(found);
            }
            deadlines.pop_front();
        }
        const Clock::time_point now = probe.Now();
        if (measured != reported && measured < total && now - lastReport >= ProgressInterval) {
            window.Post(&IPingListener::OnPingProgress, int(measured), int(total));
            reported = measured;
            lastReport = now;
        }
    }
    if (reported != total) {
        window.Post(&IPingListener::OnPingProgress, int(total), int(total));
    }

    // In list order: an address listed twice keeps its later measurement, as one after the other.
    ResponseTimes table;
    for (size_t i = 0; i < total; ++i) {
        if (servers[i].kept > 0) {
            table[targets[i].address] = servers[i].kept;
        }
    }
    return table;
}
