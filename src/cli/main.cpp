/*
 * Entry point of the console program. It parses the options that stand before the command, answers
 * help and version itself, and looks the command up in a table. Only then is the context created
 * and handed to the command with the remaining arguments. The command's return value becomes the
 * exit code.
 */
#include "app/Version.h"
#include "cli/AutorunCommand.h"
#include "cli/CliContext.h"
#include "cli/ConfigCommand.h"
#include "cli/ConnectCommand.h"
#include "cli/FirefoxCommand.h"
#include "cli/LoginCommand.h"
#include "cli/RestoreProxyCommand.h"
#include "cli/RunCommand.h"
#include "cli/ServersCommand.h"
#include "proxy/ILocalProxy.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <functional>
#include <map>

namespace {

using Command = std::function<int(CliContext&, const QStringList&)>;

// The table is built on the first call and shared afterwards. Names match exactly, case included.
// The help text in main is written by hand, so a new command needs an entry in both places.
const std::map<QString, Command>& commands()
{
    static const std::map<QString, Command> table {
        { QStringLiteral("autorun"), &AutorunCommand::Run },
        { QStringLiteral("config"), &ConfigCommand::Run },
        { QStringLiteral("connect"), &ConnectCommand::Run },
        { QStringLiteral("firefox"), &FirefoxCommand::Run },
        { QStringLiteral("login"), &LoginCommand::Run },
        { QStringLiteral("restore-proxy"), &RestoreProxyCommand::Run },
        { QStringLiteral("run"), &RunCommand::Run },
        { QStringLiteral("servers"), &ServersCommand::Run },
    };
    return table;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the commands run, since they wait in Qt event loops, and before the
    // arguments are read from it below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sarvelo-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SVO_FILE_VERSION));

    QCommandLineParser parser;
    // The marker %1 at the end is filled with the local proxy's address. No port is passed,
    // because the options have not been parsed at this point.
    parser.setApplicationDescription(
        QStringLiteral("Sarvelo Vezedevu without windows.\n\n"
                       "Commands:\n"
                       "  config get KEY            print a setting of settings.ini\n"
                       "  config set KEY VALUE      change a setting of settings.ini\n"
                       "  autorun on|off|status     start the program at login\n"
                       "  firefox install|remove [--all]|status\n"
                       "                            the Firefox extension that points Firefox at the connection,\n"
                       "                            in the Firefox profile in use (Firefox must be closed); remove\n"
                       "                            --all: from every profile (before removing the program)\n"
                       "  restore-proxy             give the proxy settings back from the backup a crashed client\n"
                       "                            left, without connecting (before removing the program)\n"
                       "  login [--user U --password P]\n"
                       "                            check the account with the service, store new credentials,\n"
                       "                            download the keys and the server list, and print the servers\n"
                       "  servers                   print the servers with their response times\n"
                       "  run [--rule last|nearest|any|CC] [--switch MINUTES] [--no-system-proxy]\n"
                       "                            sign in, choose a server by the rule and stay connected, changing\n"
                       "                            server every MINUTES when asked, until SIGINT or SIGTERM\n"
                       "  connect --server DESTIP [--unencrypted]\n"
                       "                            connect to one server of the list and stay connected (retrying\n"
                       "                            when the tunnel drops) until SIGINT or SIGTERM; the local proxy\n"
                       "                            is %1")
            .arg(ILocalProxy::ListenAddress()));
    parser.addHelpOption();
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
    parser.addOption(versionOption);
    ProgramContext::AddOptions(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run, see above."));
    // Everything from the command's name on is kept as plain arguments, so each command can parse
    // its own options. "run --rule any" yields run, --rule and any, where the default mode would
    // reject --rule as unknown here. The program's general options must therefore stand before the
    // command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

    QTextStream err(stderr);
    // Unlike process(), parse() neither exits on an error nor acts on the help option, so both are
    // dealt with here and a wrong option gets the usage exit code.
    if (!parser.parse(QCoreApplication::arguments())) {
        err << parser.errorText() << Qt::endl;
        return ExitUsage;
    }
    // showHelp ends the process itself, so nothing after it runs.
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(ExitSuccess);
    }
    if (parser.isSet(versionOption)) {
        QTextStream(stdout) << "Sarvelo Vezedevu Version " << SVO_FILE_VERSION << " build " << SVO_PRIVATE_BUILD
                            << Qt::endl;
        return ExitSuccess;
    }
    QStringList arguments = parser.positionalArguments();
    // A call without a command prints the whole help to the error stream and counts as wrong
    // usage, while help that was asked for ends with success.
    if (arguments.isEmpty()) {
        err << parser.helpText();
        return ExitUsage;
    }
    // Taking the name off the list leaves just the command's own arguments, which is what each Run
    // expects to count and parse.
    const auto command = commands().find(arguments.takeFirst());
    if (command == commands().end()) {
        err << "Unknown command. " << parser.helpText();
        return ExitUsage;
    }
    // Created after the command is known, so help, version and a mistyped command are answered
    // without a context. The pointer is empty when creation failed.
    auto context = CliContext::Create(parser, err);
    if (!context) {
        return ExitFailure;
    }
    // The context belongs to main and outlives the command, which may keep references to it while
    // it runs.
    return command->second(*context, arguments);
}
