#pragma once

#include <QStringList>

class CliContext;

/**
 * connect --server DESTIP [--unencrypted]: one exchange with the service, then a connection to
 * that server, kept (and retried when it drops) until SIGINT or SIGTERM.
 */
class ConnectCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
