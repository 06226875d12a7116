/*
 * Logs in through up to two waits, each in an event loop of its own. Credentials from the command
 * line are first checked with the service and saved; then an exchange runs with the stored account
 * and its server list is printed. Without credential options the first step is skipped. A signal
 * during either wait sets a shared flag and ends the loop, and the flag is looked at before any
 * result is used.
 */
#include "cli/LoginCommand.h"

#include "app/KeyFolder.h"
#include "cli/CliContext.h"
#include "cli/ConsoleRow.h"
#include "cli/ExchangeRunner.h"
#include "platform/linux/TerminationSignals.h"
#include "service/AsyncLoginCheck.h"
#include "service/ServerList.h"
#include "service/ServiceBaseUrls.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QDir>

namespace {

void printServers(QTextStream& out, const ServerList& servers)
{
    // The header and the rows below repeat the same column widths; change both together or the
    // columns no longer line up.
    out << ConsoleRow({ { QStringLiteral("country"), 8 },
                        { QStringLiteral("remoteIp"), 16 },
                        { QStringLiteral("port"), 6 },
                        { QStringLiteral("sshPort"), 8 },
                        { QStringLiteral("comment"), 0 } })
        << Qt::endl;
    for (int i = 0; i < servers.GetCount(); ++i) {
        const ServerInfo* server = servers.GetAt(i);
        out << ConsoleRow({ { server->country, 8 },
                            { server->remoteIp, 16 },
                            { QString::number(server->port), 6 },
                            { QString::number(server->sshPort), 8 },
                            { server->comment, 0 } })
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
    // The parser takes the first element for the program's name and skips it, so the command's
    // name is put in front to fill that place. Words that belong to no option are refused.
    if (!parser.parse(QStringList { QStringLiteral("login") } + arguments) || !parser.positionalArguments().isEmpty()) {
        context.err << "Usage: login [--user U --password P]" << Qt::endl;
        return ExitUsage;
    }
    SettingsManager& settings = *context.settings;
    const LoginCheck::Service service { context.deployment.baseUrl,
                                        context.deployment.accessKey,
                                        context.deployment.caBundle };

    // With neither option the stored account is used, so there has to be one. A single option is
    // enough to pass; the other value is then empty and goes to the check like that.
    if (!parser.isSet(userOption) && !parser.isSet(passwordOption) && settings.username.isEmpty()) {
        context.err << "No account is stored yet: log in with --user and --password." << Qt::endl;
        return ExitUsage;
    }

    // Every wait for the service runs in an event loop that SIGINT and SIGTERM end.
    TerminationSignals termination;
    bool interrupted = false;
    const auto interruptedExit = [&context] {
        context.err << "Interrupted." << Qt::endl;
        return ExitFailure;
    };

    if (parser.isSet(userOption) || parser.isSet(passwordOption)) {
        QEventLoop checking;
        std::optional<std::pair<LoginCheck::Outcome, LoginForm>> answer;
        AsyncLoginCheck check(service);
        // The loop object is also the connection's context, so the connection ends with this block
        // and the lambda cannot run on a loop that is gone.
        QObject::connect(&termination, &TerminationSignals::Received, &checking, [&] {
            interrupted = true;
            checking.quit();
        });
        check.Start({ parser.value(userOption), parser.value(passwordOption), settings.GetInternalProxy() },
                    &checking,
                    [&](LoginCheck::Outcome outcome, const LoginForm& checked) {
                        answer = std::pair(outcome, checked);
                        checking.quit();
                    });
        checking.exec();
        // Must come before the answer is read: after a signal the optional may still be empty, and
        // dereferencing it would be undefined behaviour.
        if (interrupted) {
            return interruptedExit();
        }
        const auto& [outcome, form] = *answer;
        // A refusal returns before anything is stored, so the earlier account stays in the
        // settings.
        if (outcome != LoginCheck::Outcome::Accepted) {
            context.err << LoadString(LoginCheck::Message(outcome)) << Qt::endl;
            return ExitFailure;
        }
        // Stores the form that came back with the outcome, not the raw options. It is saved before
        // the exchange, so the accepted account is kept even when the download below fails.
        settings.SetAccount(form.username, form.password, form.proxy);
        if (!settings.Save()) {
            context.err << "Cannot write " << settings.FilePath() << Qt::endl;
            return ExitFailure;
        }
    }

    ExchangeRunner exchange(context);
    // The first step's connection is gone by now; this one lets the same signals end the
    // exchange's wait.
    QObject::connect(&termination, &TerminationSignals::Received, &exchange, [&] {
        interrupted = true;
        exchange.Interrupt();
    });
    // Reads the account from the settings, which hold the new credentials if the step above ran,
    // so both ways in share this call. One of the service's base URLs is picked at random for the
    // exchange.
    const auto serverList = exchange.Run(ServiceRequest::ForAccount(settings.username,
                                                                    settings.password,
                                                                    settings.GetInternalProxy(),
                                                                    ServiceBaseUrls(service.baseUrl).PickRandom(),
                                                                    service.accessKey,
                                                                    service.caBundle));
    // An interrupted Run returns no list either, and the status was then not set by a finished
    // exchange, so the flag is tested before the failure text is chosen.
    if (interrupted) {
        return interruptedExit();
    }
    if (!serverList) {
        context.err << ExchangeRunner::FailureText(exchange.Status()) << Qt::endl;
        return ExitFailure;
    }
    ServerList servers(KeyFolder::Path(context.workingFolder));
    servers.Load(*serverList);
    printServers(context.out, servers);
    return ExitSuccess;
}
