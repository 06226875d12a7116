#pragma once

#include <QString>

#include <cstdint>

/** One proxy server of the account's list. */
struct ServerInfo {
    QString destIp; // the SSH host, the address pinged, the name of its host-key file
    QString remoteIp; // where its HTTP proxy listens, as seen from the SSH server
    uint16_t port = 0; // that proxy's port
    uint16_t sshPort = 0;
    QString extra1; // carried along, not interpreted
    QString extra2;
    QString country; // two-letter code
    QString comment;
    int32_t responseTime = -1; // milliseconds; -1 not measured

    /** Two records are the same server when their proxies are. */
    bool IsSameServer(const ServerInfo& other) const { return remoteIp == other.remoteIp && port == other.port; }
};
