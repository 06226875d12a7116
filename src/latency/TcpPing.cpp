/*
 * Turns the connects of an ITcpProbe into the outcomes that a measurement pass expects, using the
 * request number as the connect's token. Send records a request as pending; Receive or Forget
 * removes it, whichever comes first, so a request yields at most one outcome.
 */
#include "latency/TcpPing.h"

#include "app/Log.h"

#include <cerrno>

TcpPing::TcpPing(std::unique_ptr<ITcpProbe> probe)
    : m_probe(std::move(probe))
{
    const std::optional<QString> failure = m_probe ? m_probe->Open() : QStringLiteral("no TCP facility");
    // Open implies a probe that isn't null, which is why the other methods test only this flag.
    m_open = !failure;
    m_openFailure = failure.value_or(QString());
}

TcpPing::~TcpPing()
{
    Close();
}

TcpPing::Clock::time_point TcpPing::Now() const
{
    return m_probe ? m_probe->Now() : Clock::now();
}

bool TcpPing::Send(uint32_t request, const PingTarget& target)
{
    if (!IsOpen()) {
        return false;
    }
    if (const int error = m_probe->Start(request, target.address, target.sshPort)) {
        LogWarning(
            QStringLiteral("TCP connect to %1:%2 failed code:%3").arg(target.address).arg(target.sshPort).arg(error));
        return false;
    }
    m_pending.insert(request);
    return true;
}

std::vector<TcpPing::Outcome> TcpPing::Receive(Clock::time_point deadline)
{
    std::vector<Outcome> outcomes;
    if (!IsOpen()) {
        return outcomes;
    }
    for (const TcpProbeOutcome& ended : m_probe->Receive(deadline)) {
        // Nothing erased means the request was forgotten or has already been reported.
        if (m_pending.erase(ended.token) == 0) {
            continue;
        }
        // Error 0 or ECONNREFUSED gives answered = true; ETIMEDOUT, for example, gives false.
        outcomes.push_back({ ended.token, ended.errorCode == 0 || ended.errorCode == ECONNREFUSED, ended.arrival });
    }
    return outcomes;
}

void TcpPing::Forget(uint32_t request)
{
    if (m_pending.erase(request) != 0) {
        m_probe->Cancel(request);
    }
}

void TcpPing::Wake()
{
    if (m_open) {
        m_probe->Wake();
    }
}

void TcpPing::Close()
{
    // The flag lets the destructor call this again after an explicit Close without closing the
    // probe twice.
    if (m_open) {
        m_probe->Close();
        m_open = false;
    }
    m_pending.clear();
}
