#pragma once

#include <QStringList>

class CliContext;

/** servers: one exchange and one ping pass, then the account's servers with their response times. */
class ServersCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
