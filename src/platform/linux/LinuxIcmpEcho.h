#pragma once

#include "platform/IIcmpEcho.h"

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
    uint16_t Identifier() const override { return m_identifier; }
    Clock::time_point Now() const override { return Clock::now(); }
    int Send(const QString& address, uint16_t sequence, const QByteArray& payload) override;
    std::vector<IcmpEchoReply> Receive(Clock::time_point deadline) override;
    void Wake() override;
    void Close() override;

    /** The kind of socket that Open settled on. */
    SocketKind Kind() const { return m_kind; }

private:
    /** Reads all that is queued without waiting, errors included. */
    void takeQueued(std::vector<IcmpEchoReply>& replies);
    /** @return whether the packet is an echo reply or an error about an echo request; fills reply so */
    bool classify(const uint8_t* icmp, size_t length, uint32_t source, IcmpEchoReply& reply) const;
    /** Empties the error queue, which only datagram sockets use. */
    void takeQueuedErrors(std::vector<IcmpEchoReply>& replies, Clock::duration toSteady);

    int m_fd = -1;
    // Written by Wake from any thread: wakes the poll in Receive.
    int m_wake = -1;
    SocketKind m_kind = SocketKind::None;
    // A raw socket's is ours; a datagram socket's is the kernel's, learnt on opening.
    uint16_t m_identifier;
};
