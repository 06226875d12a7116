#pragma once

#include "app/MessageTarget.h"
#include "app/ServerInfo.h"
#include "app/SettingsRecords.h"

#include <chrono>
#include <cstdint>

/** What the main window hears of the tunnel. */
class ITunnelListener
{
public:
    virtual ~ITunnelListener() = default;

    /** The connection and the local forwarding are up. */
    virtual void OnTunnelUp(uint16_t localPort, ServerInfo server) = 0;
    /** Connecting or forwarding failed, or the connection ended. */
    virtual void OnTunnelDown() = 0;
};

/** The encrypted path to a server's proxy: a connection with one local port forwarding. */
class ITunnel
{
public:
    virtual ~ITunnel() = default;

    /** @return false (nothing done) while running or connected, or when the account's key cannot be loaded */
    virtual bool Start(MessageTarget<ITunnelListener> window,
                       const ServerInfo& server,
                       uint16_t localPort,
                       const InternalProxyInfo& internalProxy,
                       bool alternativePort) = 0;
    /** Ends an attempt under way, or closes the forwarding and the connection. @return false when neither was there */
    virtual bool Stop() = 0;
    /**
     * Lets the connections that use it finish: it goes on forwarding, also new ones, until none
     * has been open for a moment or limit has passed, then closes; reports nothing more. Returns
     * at once; IsConnected turns false when it has closed.
     */
    virtual void Retire(std::chrono::milliseconds limit) = 0;
    /** Waits while a start is under way. */
    virtual void Join() = 0;
    virtual bool IsRunning() const = 0;
    virtual bool IsConnected() const = 0;
};
