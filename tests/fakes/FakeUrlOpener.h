#pragma once

#include "platform/IUrlOpener.h"

#include <QStringList>

class FakeUrlOpener final : public IUrlOpener
{
public:
    bool Open(const QString& url) override
    {
        opened << url;
        return true;
    }

    QStringList opened;
};
