#pragma once

#include <QStringList>

class CliContext;

/** autorun on|off|status: start the program at login. */
class AutorunCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
