#pragma once

#include <QString>

/** The browsers' proxy settings, pointed at the local proxy while connected and given back after. */
class IBrowserProxy
{
public:
    virtual ~IBrowserProxy() = default;

    /** @return true when every enabled target took the proxy */
    virtual bool SetProxy(bool systemProxy, bool firefox, bool dialup, const QString& host, const QString& port) = 0;
    /** Why the last SetProxy failed, in words for the user. */
    virtual QString Failure() const = 0;
    /** @return true when every enabled target got its previous settings back */
    virtual bool DisableProxy(bool systemProxy, bool firefox) = 0;
    /** The user's own proxy in the system settings, "host:port". @return false when none is on */
    virtual bool GetSystemProxy(QString& server) = 0;
};
