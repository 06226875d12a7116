/*
 * Connects to one server chosen by its address. The arguments and the stored account are checked
 * first; then a ClientSession runs, and an observer on its views waits for the server list and
 * calls Connect on the match. The session's exit code becomes the command's, unless the settings
 * cannot be saved afterwards.
 */
#include "cli/ConnectCommand.h"

#include "cli/CliContext.h"
#include "cli/ClientSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int ConnectCommand::Run(CliContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption serverOption(
        QStringLiteral("server"), QStringLiteral("The server's address (destIp)."), QStringLiteral("DESTIP"));
    const QCommandLineOption unencryptedOption(
        QStringLiteral("unencrypted"),
        QStringLiteral("No tunnel: the local proxy forwards straight to the server's proxy."));
    const QCommandLineOption noSystemProxyOption(QStringLiteral("no-system-proxy"),
                                                 QStringLiteral("Leave the system's proxy settings alone."));
    parser.addOptions({ serverOption, unencryptedOption, noSystemProxyOption });
    // QCommandLineParser::parse takes the first element for the program's name, so "connect" fills
    // that place; without it the first real argument would be skipped.
    if (!parser.parse(QStringList { QStringLiteral("connect") } + arguments) || !parser.isSet(serverOption)
        || !parser.positionalArguments().isEmpty()) {
        context.err << "Usage: connect --server DESTIP [--unencrypted] [--no-system-proxy]" << Qt::endl;
        return ExitUsage;
    }
    SettingsManager& settings = *context.settings;
    if (settings.username.isEmpty()) {
        context.err << "No account is stored yet: run login with --user and --password first." << Qt::endl;
        return ExitUsage;
    }
    // For this run only: the stored mode is what the user chose elsewhere.
    const ProxyMode storedMode = settings.proxyMode;
    if (parser.isSet(unencryptedOption)) {
        settings.proxyMode = ProxyMode::Direct;
    }

    ClientSession session(context, { !parser.isSet(noSystemProxyOption), std::nullopt, true });
    ConnectionController& controller = session.Controller();
    const QString address = parser.value(serverOption);
    bool connectPending = true;
    session.Observe([&](UpdateHint hint) {
        if (hint != UpdateHint::ListLoaded || !connectPending) {
            return;
        }
        // Cleared before the search, so a list loaded again later, or while Connect is running,
        // starts no second connection.
        connectPending = false;
        for (int i = 0; i < controller.Servers().GetCount(); ++i) {
            // The first entry with this address wins if the list holds several.
            if (controller.Servers().GetAt(i)->destIp == address) {
                controller.Connect(controller.Servers().GetAt(i));
                return;
            }
        }
        context.err << "The account's list has no server " << address << Qt::endl;
        // Ends the event loop inside session.Run, which still does its shutdown and then returns
        // 2.
        QCoreApplication::exit(ExitUsage);
    });
    const int exitCode = session.Run();
    // Restored before Save, so that the Direct mode set by --unencrypted does not reach the
    // settings file.
    settings.proxyMode = storedMode;
    if (!settings.Save()) {
        context.err << "Cannot write " << settings.FilePath() << Qt::endl;
        return ExitFailure;
    }
    return exitCode;
}
