#pragma once

#include <QString>

#include <cstdint>

/** How a connection reaches the chosen server; stored as 0 and 1. */
enum class ProxyMode : int32_t {
    Tunnel = 0, // encrypted, through the SSH tunnel
    Direct = 1, // unencrypted, straight to the server's proxy
};

/** The internal (corporate) proxy through which the service and the servers are reached. */
struct InternalProxyInfo {
    int32_t proxyType = 0; // greater than 0: in use
    QString host;
    QString port;
    QString user;
    QString password;

    bool operator==(const InternalProxyInfo&) const = default;
};

/** The server of the last established connection. */
struct LastProxyInfo {
    QString destIp;
    QString remoteIp;
    uint16_t port = 0;
    uint16_t sshPort = 0;
    QString country;

    bool operator==(const LastProxyInfo&) const = default;
};
