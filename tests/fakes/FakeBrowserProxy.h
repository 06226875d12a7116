#pragma once

#include "proxy/IBrowserProxy.h"

#include <QStringList>

/** Records what the browsers were told. */
class FakeBrowserProxy final : public IBrowserProxy
{
public:
    bool SetProxy(bool systemProxy, bool firefox, bool dialup, const QString& host, const QString& port) override
    {
        calls << QStringLiteral("set %1 %2 %3 %4:%5").arg(systemProxy).arg(firefox).arg(dialup).arg(host, port);
        return result;
    }

    bool DisableProxy(bool systemProxy, bool firefox) override
    {
        calls << QStringLiteral("disable %1 %2").arg(systemProxy).arg(firefox);
        return result;
    }

    bool GetSystemProxy(QString& server) override
    {
        server = systemProxyServer;
        return !systemProxyServer.isEmpty();
    }

    QStringList calls;
    bool result = true;
    QString systemProxyServer; // what GetSystemProxy finds
};
