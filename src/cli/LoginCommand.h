#pragma once

#include <QStringList>

class CliContext;

/**
 * login [--user U --password P]: checks new credentials as the login form does and stores
 * them, then runs one exchange with the service and prints the account's servers.
 */
class LoginCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
