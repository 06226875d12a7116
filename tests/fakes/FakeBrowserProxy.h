/*
 * Stands in for the browser proxy settings: each set or disable call is written down as a line of
 * text, and the answer is the result the test chose beforehand.
 */
#pragma once

#include "proxy/IBrowserProxy.h"

#include <QStringList>

/** Records what the browsers were told. */
class FakeBrowserProxy final : public IBrowserProxy
{
public:
    bool SetProxy(bool systemProxy, bool firefox, bool dialup, const QString& host, const QString& port) override
    {
        // The flags print as 1 or 0, so SetProxy(true, false, true, "h", "80") records "set 1 0 1
        // h:80".
        record(QStringLiteral("set %1 %2 %3 %4:%5").arg(systemProxy).arg(firefox).arg(dialup).arg(host, port));
        return result;
    }

    QString Failure() const override
    {
        return result ? QString() : QStringLiteral("the system proxy could not be set: a test says so");
    }

    bool DisableProxy(bool systemProxy, bool firefox) override
    {
        record(QStringLiteral("disable %1 %2").arg(systemProxy).arg(firefox));
        return result;
    }

    bool GetSystemProxy(QString& server) override
    {
        server = systemProxyServer;
        return !systemProxyServer.isEmpty();
    }

    QStringList calls;
    QStringList* alsoRecordTo = nullptr; // for a test that outlives this fake
    bool result = true;
    QString systemProxyServer; // what GetSystemProxy finds

private:
    void record(const QString& call)
    {
        calls << call;
        // The second list belongs to the test and must stay alive for as long as calls are made
        // here.
        if (alsoRecordTo) {
            *alsoRecordTo << call;
        }
    }
};
