#pragma once

#include <QStringList>

class CliContext;

/** config get KEY | config set KEY VALUE: any setting of "settings.ini". */
class ConfigCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
