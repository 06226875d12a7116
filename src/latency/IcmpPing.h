#pragma once

#include "latency/IRoundTripProbe.h"
#include "platform/IIcmpEcho.h"

#include <QString>

#include <memory>
#include <unordered_map>

/**
 * Round trips by ICMP echo over one socket, which it opens on creation. A reply counts for the
 * request whose identifier, sequence number and address it carries, and only once.
 */
class IcmpPing final : public IRoundTripProbe
{
public:
    static constexpr int TimeoutMilliseconds = 1000;

    explicit IcmpPing(std::unique_ptr<IIcmpEcho> echo);
    ~IcmpPing() override;
    IcmpPing(const IcmpPing&) = delete;
    IcmpPing& operator=(const IcmpPing&) = delete;

    bool IsOpen() const { return m_open; }
    /** Why no socket could be opened; empty when one was. */
    const QString& OpenFailure() const { return m_openFailure; }

    Clock::time_point Now() const override;
    bool Send(uint32_t request, const PingTarget& target) override;
    std::vector<Outcome> Receive(Clock::time_point deadline) override;
    void Forget(uint32_t request) override;
    void Wake() override;
    void Close();

private:
    struct Pending {
        uint32_t request;
        QString address;
    };

    std::unique_ptr<IIcmpEcho> m_echo;
    QString m_openFailure;
    bool m_open = false;
    uint16_t m_nextSequence = 0;
    std::unordered_map<uint16_t, Pending> m_bySequence;
    std::unordered_map<uint32_t, uint16_t> m_byRequest;
};
