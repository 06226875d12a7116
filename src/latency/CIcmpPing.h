#pragma once

#include "IIcmpEcho.h"

#include <QString>

#include <memory>

/** Round trips to proxy servers, one echo request each, over one socket that it opens on creation. */
class CIcmpPing final
{
public:
    static constexpr int TimeoutMilliseconds = 1000;

    explicit CIcmpPing(std::unique_ptr<IIcmpEcho> echo);
    ~CIcmpPing();
    CIcmpPing(const CIcmpPing&) = delete;
    CIcmpPing& operator=(const CIcmpPing&) = delete;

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
