#pragma once

#include "platform/IIcmpEcho.h"

#include <QString>

#include <memory>

/** Round trips to proxy servers, one echo request each, over one socket that it opens on creation. */
class IcmpPing final
{
public:
    static constexpr int TimeoutMilliseconds = 1000;

    explicit IcmpPing(std::unique_ptr<IIcmpEcho> echo);
    ~IcmpPing();
    IcmpPing(const IcmpPing&) = delete;
    IcmpPing& operator=(const IcmpPing&) = delete;

    bool IsOpen() const { return m_open; }
    /** Why no socket could be opened; empty when one was. */
    const QString& OpenFailure() const { return m_openFailure; }

    /** @return the round trip in milliseconds; -1 without a socket or without a reply */
    int Ping(const QString& address);
    void Close();

private:
    std::unique_ptr<IIcmpEcho> m_echo;
    QString m_openFailure;
    bool m_open = false;
};
