#pragma once

#include "platform/ITcpProbe.h"

#include <unordered_map>

/** Non-blocking connects, watched by one epoll instance. */
class LinuxTcpProbe final : public ITcpProbe
{
public:
    LinuxTcpProbe() = default;
    ~LinuxTcpProbe() override;
    LinuxTcpProbe(const LinuxTcpProbe&) = delete;
    LinuxTcpProbe& operator=(const LinuxTcpProbe&) = delete;

    std::optional<QString> Open() override;
    Clock::time_point Now() const override { return Clock::now(); }
    int Start(uint32_t token, const QString& address, uint16_t port) override;
    std::vector<TcpProbeOutcome> Receive(Clock::time_point deadline) override;
    void Cancel(uint32_t token) override;
    void Wake() override;
    void Close() override;

private:
    int m_epoll = -1;
    // Written by Wake from any thread; watched by the epoll instance.
    int m_wake = -1;
    // The connects under way by token.
    std::unordered_map<uint32_t, int> m_connects;
    // Connects that ended within Start, for the next Receive.
    std::vector<TcpProbeOutcome> m_ended;
};
