#pragma once

#include "proxy/FirefoxChannelPorts.h"

#include <QByteArray>

#include <functional>

/**
 * Sends one command to the Firefox extension's host on its command port: a short connection that
 * carries the channel secret's line, the command and one zero byte.
 */
class FirefoxCommandClient final
{
public:
    /** A command, its zero byte included, must fit in this many bytes. */
    static constexpr qsizetype CommandLimit = 100;
    /** How long connecting and sending may each hold the calling thread. */
    static constexpr int TimeLimitMs = 500;

    /**
     * @param firefoxRunning whether Firefox runs, so that a command could be heard at all
     * @param port the host's command port
     */
    explicit FirefoxCommandClient(std::function<bool()> firefoxRunning, quint16 port = FirefoxChannelPorts().command);

    /**
     * Sends command (without its zero byte) when Firefox runs.
     * @return whether it was handed over whole
     */
    bool SendCommandToExt(const QByteArray& command);
    /** As SendCommandToExt, for a host that has just announced itself and so runs whatever Firefox looks like. */
    bool SendCommandToAnnouncedHost(const QByteArray& command);

private:
    bool send(const QByteArray& command, bool hostKnownRunning);

    std::function<bool()> m_firefoxRunning;
    quint16 m_port;
};
