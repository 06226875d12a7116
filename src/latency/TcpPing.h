#pragma once

#include "latency/IRoundTripProbe.h"
#include "platform/ITcpProbe.h"

#include <QString>

#include <memory>
#include <unordered_set>

/**
 * Round trips by TCP connect to the servers' SSH ports, where ICMP echo is not permitted. A refusal
 * counts as an answer: the server's own system sent it, one round trip after the request.
 */
class TcpPing final : public IRoundTripProbe
{
public:
    explicit TcpPing(std::unique_ptr<ITcpProbe> probe);
    ~TcpPing() override;
    TcpPing(const TcpPing&) = delete;
    TcpPing& operator=(const TcpPing&) = delete;

    bool IsOpen() const { return m_open; }
    /** Why no connects can be made; empty when they can. */
    const QString& OpenFailure() const { return m_openFailure; }

    Clock::time_point Now() const override;
    bool Send(uint32_t request, const PingTarget& target) override;
    std::vector<Outcome> Receive(Clock::time_point deadline) override;
    void Forget(uint32_t request) override;
    void Wake() override;
    void Close();

private:
    std::unique_ptr<ITcpProbe> m_probe;
    QString m_openFailure;
    bool m_open = false;
    std::unordered_set<uint32_t> m_pending;
};
