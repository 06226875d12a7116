#pragma once

#include <QString>

/** Opens web addresses in the user's browser. */
class IUrlOpener
{
public:
    virtual ~IUrlOpener() = default;

    /** @return false when no browser could be asked */
    virtual bool Open(const QString& url) = 0;
};
