#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>

/** The listening TCP sockets of a network namespace, as its /proc/…/net/tcp tables list them. */
class TcpListeners final
{
public:
    /** Socket inode → owner's user id. */
    using Owners = std::map<QByteArray, uint32_t>;

    /** Adds the listening sockets on the port in one such table (tcp or tcp6). */
    static void Add(const QByteArray& table, uint16_t port, Owners& owners);
    /** The listening sockets on the port in this process's network, IPv4 and IPv6. */
    static Owners OnPort(uint16_t port);
    /** Whether someone listens on the port in this process's network, and only this process's user. */
    static bool HeldByThisUser(uint16_t port);
};
