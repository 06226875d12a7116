/*
 * Returns false to both requests, ignores host and port and changes nothing.
 */
#include "proxy/NoFirefoxExtension.h"

bool NoFirefoxExtension::SetFFProxy(const QString& /*host*/, const QString& /*port*/)
{
    return false;
}

bool NoFirefoxExtension::DisableFFProxy()
{
    return false;
}
