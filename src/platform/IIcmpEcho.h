#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

/** What one echo request brought back. */
struct IcmpEchoResult {
    /** The round trip in whole milliseconds, rounded up: from 1 to the time-out; -1 when no reply came. */
    int32_t milliseconds = -1;
    /** Without a reply: the system's error code, its time-out code when nothing came back in time. */
    int errorCode = 0;
};

/** ICMP echo ("ping") to IPv4 addresses, one request at a time. */
class IIcmpEcho
{
public:
    virtual ~IIcmpEcho() = default;

    /** @return nothing when a socket is open; otherwise why none could be, naming each kind of socket tried */
    virtual std::optional<QString> Open() = 0;
    /**
     * Sends one request and waits for its own reply; other ICMP traffic is passed over.
     * @param address dotted IPv4 address, never a name to resolve
     */
    virtual IcmpEchoResult Echo(const QString& address, const QByteArray& payload, int timeoutMilliseconds) = 0;
    virtual void Close() = 0;
};
