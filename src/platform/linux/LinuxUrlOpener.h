#pragma once

#include "platform/IUrlOpener.h"

/** The desktop's own opener, xdg-open. */
class LinuxUrlOpener final : public IUrlOpener
{
public:
    bool Open(const QString& url) override;
};
