#pragma once

#include <QStringList>

class CliContext;

/** firefox install|remove [--all]|status: the Firefox extension in the profile in use, or in every profile. */
class FirefoxCommand final
{
public:
    static int Run(CliContext& context, const QStringList& arguments);
};
