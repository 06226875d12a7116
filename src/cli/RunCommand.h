#pragma once

#include <QStringList>

class CliContext;

/**
 * run [--rule last|nearest|any|CC] [--switch MINUTES] [--no-system-proxy]: the whole client
 * without windows, until SIGINT or SIGTERM.
 */
class RunCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
