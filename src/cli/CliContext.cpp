/*
 * Settings are loaded only after Open has succeeded; on failure the half-built context is
 * destroyed and null returned.
 */
#include "cli/CliContext.h"

std::unique_ptr<CliContext> CliContext::Create(const QCommandLineParser& parser, QTextStream& err)
{
    auto context = std::make_unique<CliContext>();
    QString error;
    if (!context->Open(parser, &error)) {
        err << error << Qt::endl;
        return nullptr;
    }
    context->LoadSettings();
    return context;
}
