#include "ConnectCommand.h"

#include "CSecLinks.h"
#include "ClientSession.h"
#include "CliContext.h"
#include "ExchangeRunner.h"

#include <QCommandLineParser>

int ConnectCommand::Run(CliContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption serverOption(
        QStringLiteral("server"), QStringLiteral("The server's address (destIp)."), QStringLiteral("DESTIP"));
    const QCommandLineOption unencryptedOption(
        QStringLiteral("unencrypted"),
        QStringLiteral("No tunnel: the local proxy forwards straight to the server's proxy."));
    parser.addOptions({ serverOption, unencryptedOption });
    if (!parser.parse(QStringList { QStringLiteral("connect") } + arguments) || !parser.isSet(serverOption)
        || !parser.positionalArguments().isEmpty()) {
        context.err << "Usage: connect --server DESTIP [--unencrypted]" << Qt::endl;
        return ExitUsage;
    }
    SettingsManager& settings = *context.settings;
    if (settings.username.isEmpty()) {
        context.err << "No account is stored yet: run login with --user and --password first." << Qt::endl;
        return ExitUsage;
    }

    ExchangeRunner exchange(context);
    const auto serverList = exchange.Run(CommParams::ForAccount(settings.username,
                                                                settings.password,
                                                                settings.GetInternalProxy(),
                                                                CSecLinks(context.deployment.baseUrl).GetRandomLink(),
                                                                context.deployment.accessKey,
                                                                context.deployment.caBundle));
    if (!serverList) {
        context.err << ExchangeRunner::FailureText(exchange.Status()) << Qt::endl;
        return ExitFailure;
    }

    ClientSession session(context);
    CSVODoc& document = session.Document();
    document.Servers().Load(*serverList);
    const QString address = parser.value(serverOption);
    const ServerInfo* server = nullptr;
    for (int i = 0; i < document.Servers().GetCount() && !server; ++i) {
        if (document.Servers().GetAt(i)->destIp == address) {
            server = document.Servers().GetAt(i);
        }
    }
    if (!server) {
        context.err << "The account's list has no server " << address << Qt::endl;
        return ExitUsage;
    }
    // For this run only: the stored mode is what the user chose elsewhere.
    const int32_t storedMode = settings.proxyMode;
    if (parser.isSet(unencryptedOption)) {
        settings.proxyMode = 1;
    }
    document.Connect(server);
    session.RunUntilTerminated();
    settings.proxyMode = storedMode;
    return settings.Save() ? ExitSuccess : ExitFailure;
}
