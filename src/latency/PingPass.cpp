#include "latency/PingPass.h"

#include "app/Log.h"
#include "latency/IcmpPing.h"

PingPass::PingPass(EchoFactory factory)
    : m_factory(std::move(factory))
{
}

PingPass::~PingPass()
{
    Stop();
}

bool PingPass::Start(MessageTarget<IPingListener> window, std::shared_ptr<const QStringList> addresses)
{
    if (m_running.load()) {
        return false;
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_stop = false;
    m_running = true;
    m_worker = std::jthread([this, window, addresses = std::move(addresses)] { Run(window, addresses); });
    return true;
}

void PingPass::RequestStop()
{
    m_stop = true;
}

void PingPass::Stop()
{
    m_stop = true;
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_running = false;
}

void PingPass::Run(MessageTarget<IPingListener> window, const std::shared_ptr<const QStringList>& addresses)
{
    auto table = std::make_shared<ResponseTimes>();
    IcmpPing ping(m_factory ? m_factory() : nullptr);
    if (!ping.IsOpen()) {
        LogError(QStringLiteral("CIcmpPing no ICMP socket: ") + ping.OpenFailure());
    }
    const QStringList all = addresses ? *addresses : QStringList();
    window.Post(&IPingListener::OnPingProgress, 0, int(all.size()));
    int measured = 0;
    for (const QString& address : all) {
        if (m_stop.load()) {
            break;
        }
        const int first = ping.Ping(address);
        if (m_stop.load()) {
            // Abandoned: the next pass may start (the owner's stop was perhaps called off, as by
            // Cancel on the exit question), and the window hears that this one brought nothing.
            m_running = false;
            window.Post(&IPingListener::OnPingDone, std::shared_ptr<const ResponseTimes>());
            return;
        }
        const int second = ping.Ping(address);
        // Zero is no answer; a second answer counts only as an improvement on a first one.
        if (first > 0) {
            (*table)[address] = first;
        }
        if (second > 0 && second < first) {
            (*table)[address] = second;
        }
        window.Post(&IPingListener::OnPingProgress, ++measured, int(all.size()));
    }
    ping.Close();
    m_stop = false;
    m_running = false;
    window.Post(&IPingListener::OnPingDone, std::shared_ptr<const ResponseTimes>(std::move(table)));
}
