#pragma once

#include <QStringList>

class CliContext;

/** firefox install|remove|status: the Firefox extension in the profile in use. */
class FirefoxCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
