#include "latency/IcmpPing.h"

#include "app/Log.h"

namespace {

const QByteArray& requestData()
{
    // The terminating zero is part of what is sent.
    static const QByteArray data("Data for ping", 14);
    return data;
}

} // namespace

IcmpPing::IcmpPing(std::unique_ptr<IIcmpEcho> echo)
    : m_echo(std::move(echo))
{
    const std::optional<QString> failure = m_echo ? m_echo->Open() : QStringLiteral("no echo facility");
    m_open = !failure;
    m_openFailure = failure.value_or(QString());
}

IcmpPing::~IcmpPing()
{
    Close();
}

IcmpPing::Clock::time_point IcmpPing::Now() const
{
    return m_echo ? m_echo->Now() : Clock::now();
}

bool IcmpPing::Send(uint32_t request, const PingTarget& target)
{
    if (!IsOpen()) {
        return false;
    }
    // A number comes round again only after 65,536 requests; one still under way keeps its own.
    uint16_t sequence = m_nextSequence++;
    while (m_bySequence.contains(sequence)) {
        sequence = m_nextSequence++;
    }
    if (const int error = m_echo->Send(target.address, sequence, requestData())) {
        LogWarning(QStringLiteral("pIcmpSendEcho failed code:") + QString::number(error));
        return false;
    }
    m_bySequence.emplace(sequence, Pending { request, target.address });
    m_byRequest.emplace(request, sequence);
    return true;
}

std::vector<IcmpPing::Outcome> IcmpPing::Receive(Clock::time_point deadline)
{
    std::vector<Outcome> outcomes;
    if (!IsOpen()) {
        return outcomes;
    }
    const uint16_t identifier = m_echo->Identifier();
    for (const IcmpEchoReply& reply : m_echo->Receive(deadline)) {
        // Passed over: other sockets' traffic, a second copy, the answer to a request given up, and
        // a number that was not sent to that address.
        const auto found = reply.identifier == identifier ? m_bySequence.find(reply.sequence) : m_bySequence.end();
        if (found == m_bySequence.end() || found->second.address != reply.address) {
            continue;
        }
        if (reply.errorCode != 0) {
            LogWarning(QStringLiteral("pIcmpSendEcho failed code:") + QString::number(reply.errorCode));
        }
        outcomes.push_back({ found->second.request, reply.errorCode == 0, reply.arrival });
        m_byRequest.erase(found->second.request);
        m_bySequence.erase(found);
    }
    return outcomes;
}

void IcmpPing::Forget(uint32_t request)
{
    if (const auto found = m_byRequest.find(request); found != m_byRequest.end()) {
        m_bySequence.erase(found->second);
        m_byRequest.erase(found);
    }
}

void IcmpPing::Wake()
{
    if (m_open) {
        m_echo->Wake();
    }
}

void IcmpPing::Close()
{
    if (m_open) {
        m_echo->Close();
        m_open = false;
    }
    m_bySequence.clear();
    m_byRequest.clear();
}
