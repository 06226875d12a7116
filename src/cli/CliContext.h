#pragma once

#include "frontend/ProgramContext.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <memory>

/** Exit codes of the command-line front end. */
enum ExitCode {
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2,
};

/** What every command works with: the program's context and the console. */
class CliContext final : public ProgramContext
{
public:
    /** @return nothing after an error, which has been written to err */
    static std::unique_ptr<CliContext> Create(const QCommandLineParser& parser, QTextStream& err);

    QTextStream out { stdout };
    QTextStream err { stderr };
};
