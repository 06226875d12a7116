#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

/** What came back about an echo request: its reply, or an error that quotes it. */
struct IcmpEchoReply {
    /** The address that the request went to. */
    QString address;
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    /** 0 for a reply; for an error, the system's code for it, as EHOSTUNREACH. */
    int errorCode = 0;
    /** When it came in, on the echo's clock. */
    std::chrono::steady_clock::time_point arrival;
};

/**
 * ICMP echo ("ping") to IPv4 addresses over one socket, many requests under way at once: sending
 * never waits for a reply, and replies are collected as they come, whichever request they answer.
 */
class IIcmpEcho
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~IIcmpEcho() = default;

    /** @return nothing when a socket is open; otherwise why none could be, naming each kind of socket tried */
    virtual std::optional<QString> Open() = 0;
    /** The identifier that replies to this socket's requests carry, which the system may have chosen; once open. */
    virtual uint16_t Identifier() const = 0;
    /** The clock that arrivals are told on. */
    virtual Clock::time_point Now() const = 0;
    /**
     * Sends one request with the socket's identifier, without waiting.
     * @param address dotted IPv4 address, never a name to resolve
     * @return 0, or the system's error code when it could not be sent
     */
    virtual int Send(const QString& address, uint16_t sequence, const QByteArray& payload) = 0;
    /**
     * Waits until something has come in, the deadline has passed or Wake was called, then returns
     * all that has come in meanwhile, including what answers no current request.
     */
    virtual std::vector<IcmpEchoReply> Receive(Clock::time_point deadline) = 0;
    /** From any thread: the Receive under way, or else the next one, returns at once. */
    virtual void Wake() = 0;
    virtual void Close() = 0;
};
