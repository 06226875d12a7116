#pragma once

#include "proxy/IFirefoxTarget.h"

/** Stands for a Firefox extension that is not installed: Firefox cannot be told anything. */
class NoFirefoxExtension final : public IFirefoxTarget
{
public:
    bool SetFFProxy(const QString& host, const QString& port) override;
    bool DisableFFProxy() override;
};
