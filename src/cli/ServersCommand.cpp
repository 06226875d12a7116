/*
 * Runs a client session just long enough to get the server list measured, then prints it as a
 * table. The observer ends the event loop, and the printing happens after the session's Run has
 * returned.
 */
#include "cli/ServersCommand.h"

#include "cli/CliContext.h"
#include "cli/ClientSession.h"
#include "cli/ConsoleRow.h"

#include <QCoreApplication>

int ServersCommand::Run(CliContext& context, const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        context.err << "Usage: servers" << Qt::endl;
        return ExitUsage;
    }
    ClientSession session(context, { false, std::nullopt });
    // Refers to the controller's own list, so the session has to live until the table is printed.
    const ServerList& servers = session.Controller().Servers();
    session.Observe([&](UpdateHint hint) {
        // An empty list has nothing to measure, so the wait ends as soon as it is loaded;
        // otherwise the response times are awaited.
        if (hint == UpdateHint::ResponseTimesChanged || (hint == UpdateHint::ListLoaded && servers.GetCount() == 0)) {
            QCoreApplication::exit(ExitSuccess);
        }
    });
    const int exitCode = session.Run();
    if (exitCode != ExitSuccess) {
        return exitCode;
    }
    context.out << ConsoleRow({ { QStringLiteral("country"), 8 },
                                { QStringLiteral("destIp"), 16 },
                                { QStringLiteral("remoteIp"), 16 },
                                { QStringLiteral("response"), 10 },
                                { QStringLiteral("comment"), 0 } })
                << Qt::endl;
    for (int i = 0; i < servers.GetCount(); ++i) {
        const ServerInfo* server = servers.GetAt(i);
        // Values below 1 are shown as unknown: 0 gives "Unknown", 42 gives "42 ms".
        const QString response =
            server->responseTime >= 1 ? QStringLiteral("%1 ms").arg(server->responseTime) : QStringLiteral("Unknown");
        context.out << ConsoleRow({ { server->country, 8 },
                                    { server->destIp, 16 },
                                    { server->remoteIp, 16 },
                                    { response, 10 },
                                    { server->comment, 0 } })
                    << Qt::endl;
    }
    return context.settings->Save() ? ExitSuccess : ExitFailure;
}
