#pragma once

#include <QStringList>

class CliContext;

/**
 * restore-proxy: gives the user's proxy settings back from the backup a crashed client left,
 * without connecting; for when the client will not be started again (before its removal).
 */
class RestoreProxyCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
