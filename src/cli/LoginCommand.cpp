#include "cli/LoginCommand.h"

#include "cli/CliContext.h"
#include "cli/ExchangeRunner.h"
#include "service/KeyFolder.h"
#include "service/LoginCheck.h"
#include "service/ServerList.h"
#include "service/ServiceBaseUrls.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

void printServers(QTextStream& out, const ServerList& servers)
{
    out << QStringLiteral("%1 %2 %3 %4 %5")
               .arg(QStringLiteral("country"), -8)
               .arg(QStringLiteral("remoteIp"), -16)
               .arg(QStringLiteral("port"), -6)
               .arg(QStringLiteral("sshPort"), -8)
               .arg(QStringLiteral("comment"))
        << Qt::endl;
    for (int i = 0; i < servers.GetCount(); ++i) {
        const ServerInfo* server = servers.GetAt(i);
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(server->country, -8)
                   .arg(server->remoteIp, -16)
                   .arg(server->port, -6)
                   .arg(server->sshPort, -8)
                   .arg(server->comment)
            << Qt::endl;
    }
}

} // namespace

int LoginCommand::Run(CliContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption userOption(
        QStringLiteral("user"), QStringLiteral("The account's user name."), QStringLiteral("U"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Its password."), QStringLiteral("P"));
    parser.addOptions({ userOption, passwordOption });
    if (!parser.parse(QStringList { QStringLiteral("login") } + arguments) || !parser.positionalArguments().isEmpty()) {
        context.err << "Usage: login [--user U --password P]" << Qt::endl;
        return ExitUsage;
    }
    SettingsManager& settings = *context.settings;
    const LoginCheck::Service service { context.deployment.baseUrl,
                                        context.deployment.accessKey,
                                        context.deployment.caBundle };

    if (parser.isSet(userOption) || parser.isSet(passwordOption)) {
        LoginForm form { parser.value(userOption), parser.value(passwordOption), settings.GetInternalProxy() };
        const LoginCheck::Outcome outcome = LoginCheck::Run(form, service);
        if (outcome != LoginCheck::Outcome::Accepted) {
            context.err << LoadString(LoginCheck::Message(outcome)) << Qt::endl;
            return ExitFailure;
        }
        settings.username = form.username;
        settings.password = form.password;
        settings.SetInternalProxy(form.proxy);
        settings.Save();
    } else if (settings.username.isEmpty()) {
        context.err << "No account is stored yet: log in with --user and --password." << Qt::endl;
        return ExitUsage;
    }

    ExchangeRunner exchange(context);
    const auto serverList = exchange.Run(ServiceRequest::ForAccount(settings.username,
                                                                    settings.password,
                                                                    settings.GetInternalProxy(),
                                                                    ServiceBaseUrls(service.baseUrl).PickRandom(),
                                                                    service.accessKey,
                                                                    service.caBundle));
    if (!serverList) {
        context.err << ExchangeRunner::FailureText(exchange.Status()) << Qt::endl;
        return ExitFailure;
    }
    ServerList servers(KeyFolder::Path(context.workingFolder));
    servers.Load(*serverList);
    printServers(context.out, servers);
    return ExitSuccess;
}
