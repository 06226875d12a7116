#pragma once

#include "platform/IIcmpEcho.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

/**
 * Echo over an unprivileged ICMP datagram socket where the system admits this process's group,
 * otherwise over a raw socket, which needs CAP_NET_RAW.
 */
class LinuxIcmpEcho final : public IIcmpEcho
{
public:
    enum class SocketKind : uint8_t {
        None,
        Datagram,
        Raw,
    };

    LinuxIcmpEcho();
    ~LinuxIcmpEcho() override;
    LinuxIcmpEcho(const LinuxIcmpEcho&) = delete;
    LinuxIcmpEcho& operator=(const LinuxIcmpEcho&) = delete;

    std::optional<QString> Open() override;
    IcmpEchoResult Echo(const QString& address, const QByteArray& payload, int timeoutMilliseconds) override;
    void Close() override;

    /** The kind of socket that Open settled on. */
    SocketKind Kind() const { return m_kind; }

private:
    /** Reads what is queued without waiting. @return the current request's outcome, once it is among it */
    std::optional<IcmpEchoResult> takeQueued(uint32_t target, std::chrono::steady_clock::time_point start);
    /** @return nothing when the packet is not about the current request; 0 for its reply; else its error code */
    std::optional<int> classify(const uint8_t* icmp, size_t length, uint32_t source, uint32_t target) const;
    /** Empties the error queue. @return the current request's error code, or 0 when none was queued */
    int takeQueuedErrors(uint32_t target);

    int m_fd = -1;
    SocketKind m_kind = SocketKind::None;
    // Only raw sockets use it: the kernel sets a datagram socket's identifier itself.
    const uint16_t m_identifier;
    uint16_t m_sequence = 0;
};
