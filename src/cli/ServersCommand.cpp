#include "cli/ServersCommand.h"

#include "cli/CliContext.h"
#include "cli/ClientSession.h"

#include <QCoreApplication>

int ServersCommand::Run(CliContext& context, const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        context.err << "Usage: servers" << Qt::endl;
        return ExitUsage;
    }
    ClientSession session(context, { false, std::nullopt });
    const ServerList& servers = session.Controller().Servers();
    session.Observe([&](UpdateHint hint) {
        if (hint == UpdateHint::ResponseTimesChanged || (hint == UpdateHint::ListLoaded && servers.GetCount() == 0)) {
            QCoreApplication::exit(ExitSuccess);
        }
    });
    const int exitCode = session.Run();
    if (exitCode != ExitSuccess) {
        return exitCode;
    }
    context.out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(QStringLiteral("country"), -8)
                       .arg(QStringLiteral("destIp"), -16)
                       .arg(QStringLiteral("remoteIp"), -16)
                       .arg(QStringLiteral("response"), -10)
                       .arg(QStringLiteral("comment"))
                << Qt::endl;
    for (int i = 0; i < servers.GetCount(); ++i) {
        const ServerInfo* server = servers.GetAt(i);
        const QString response =
            server->responseTime >= 1 ? QStringLiteral("%1 ms").arg(server->responseTime) : QStringLiteral("Unknown");
        context.out << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(server->country, -8)
                           .arg(server->destIp, -16)
                           .arg(server->remoteIp, -16)
                           .arg(response, -10)
                           .arg(server->comment)
                    << Qt::endl;
    }
    return context.settings->Save() ? ExitSuccess : ExitFailure;
}
