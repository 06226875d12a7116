#pragma once

#include <QString>

/** Firefox's own proxy settings, for a Firefox that does not follow the system's. */
class IFirefoxTarget
{
public:
    virtual ~IFirefoxTarget() = default;

    virtual bool SetFFProxy(const QString& host, const QString& port) = 0;
    /** Gives Firefox back the settings it had before SetFFProxy. */
    virtual bool DisableFFProxy() = 0;
};
