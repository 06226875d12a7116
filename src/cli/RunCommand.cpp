/*
 * Runs a client session from the command line. The options are checked before the session is
 * created; the observer then waits for the first measured list, applies the rule and the switch
 * interval through the tool strip's logic and connects. The session's Run holds the command until
 * the end, and the settings are saved after it.
 */
#include "cli/RunCommand.h"

#include "cli/CliContext.h"
#include "cli/ClientSession.h"
#include "control/ToolStripLogic.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The choice box entry of a rule, once the list is there; -1 when the list has no such entry.
int choiceOf(const QString& rule, const ToolStripLogic& toolStrip)
{
    if (rule == QLatin1String("last")) {
        return ToolStripLogic::LastSession;
    }
    if (rule == QLatin1String("nearest")) {
        return ToolStripLogic::NearestPlace;
    }
    if (rule == QLatin1String("any")) {
        return ToolStripLogic::AnyCountry;
    }
    const auto entries = toolStrip.ChoiceEntries();
    // The search starts behind the fixed entries, so a code can match a country entry only. The
    // rule arrives in lower case and is raised for the comparison: "de" is looked up as "DE".
    for (size_t i = ToolStripLogic::AnyCountry + 1; i < entries.size(); ++i) {
        if (entries[i].value == rule.toUpper()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

int RunCommand::Run(CliContext& context, const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption ruleOption(QStringLiteral("rule"),
                                        QStringLiteral("last, nearest, any, or a country code (default: last, or "
                                                       "nearest when no server was used yet)."),
                                        QStringLiteral("RULE"));
    const QCommandLineOption switchOption(QStringLiteral("switch"),
                                          QStringLiteral("Change server every MINUTES: 1, 2, 5, 10, 15, 30, 45 or 60."),
                                          QStringLiteral("MINUTES"));
    const QCommandLineOption noSystemProxyOption(QStringLiteral("no-system-proxy"),
                                                 QStringLiteral("Leave the system's proxy settings alone."));
    const QCommandLineOption userOption(
        QStringLiteral("user"), QStringLiteral("The account's user name, when it is asked for."), QStringLiteral("U"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Its password."), QStringLiteral("P"));
    const QCommandLineOption wakeDelayOption(
        QStringLiteral("wake-delay"),
        QStringLiteral("Reconnect SECONDS after the machine wakes from sleep, 1 to 3600 (default 10)."),
        QStringLiteral("SECONDS"));
    parser.addOptions({ ruleOption, switchOption, noSystemProxyOption, userOption, passwordOption, wakeDelayOption });
    const auto usage = [&] {
        context.err << "Usage: run [--rule last|nearest|any|CC] [--switch MINUTES] [--no-system-proxy] "
                       "[--user U --password P] [--wake-delay SECONDS]"
                    << Qt::endl;
        return ExitUsage;
    };
    if (!parser.parse(QStringList { QStringLiteral("run") } + arguments) || !parser.positionalArguments().isEmpty()) {
        return usage();
    }
    int switchIndex = -1;
    if (parser.isSet(switchOption)) {
        // The entries are matched whole and with a leading space, so 15 is looked up as " 15". A
        // value that is not in the list gives -1, and index 0 is refused as well, which leaves the
        // usable entries from 1 on.
        switchIndex =
            static_cast<int>(ToolStripLogic::SwitchEntries().indexOf(QLatin1Char(' ') + parser.value(switchOption)));
        if (switchIndex <= 0) {
            return usage();
        }
    }
    ClientSession::Options options { !parser.isSet(noSystemProxyOption), std::nullopt, true };
    if (parser.isSet(wakeDelayOption)) {
        bool number = false;
        const int seconds = parser.value(wakeDelayOption).toInt(&number);
        // Text that is no number clears the flag, and values outside 1 to 3600 are refused. The
        // option is given in seconds and stored multiplied by 1000: 10 becomes 10000, and the
        // largest, 3600000, fits an int.
        if (!number || seconds < 1 || seconds > 3600) {
            return usage();
        }
        options.reconnectAfterWake = seconds * 1000;
    }
    // One of the two options is enough to hand over credentials; the missing one is then an empty
    // string.
    if (parser.isSet(userOption) || parser.isSet(passwordOption)) {
        options.credentials = std::pair(parser.value(userOption), parser.value(passwordOption));
    }

    ClientSession session(context, options);
    ToolStripLogic& toolStrip = session.WindowLogic().ToolStrip();
    // Lower case lets "LAST" or "De" work. Without the option this is empty, and the observer
    // leaves the tool strip's choice as it stands.
    const QString rule = parser.value(ruleOption).toLower();
    bool connectPending = true;
    // The lambda holds references to locals of this method, which is sound because they live until
    // the session's Run below has returned.
    session.Observe([&](UpdateHint hint) {
        // The first list, measured: connect by the rule.
        if (hint != UpdateHint::ResponseTimesChanged || !connectPending) {
            return;
        }
        // Cleared before the rule is applied, so later measurements neither select again nor
        // connect a second time.
        connectPending = false;
        if (!rule.isEmpty()) {
            const int choice = choiceOf(rule, toolStrip);
            // The exit call only asks the event loop to end and comes back here, so the return is
            // needed to keep the session from connecting.
            if (choice < 0) {
                context.err << "The account's list has no server in " << parser.value(ruleOption) << Qt::endl;
                QCoreApplication::exit(ExitUsage);
                return;
            }
            toolStrip.SelectChoice(choice);
        }
        if (switchIndex > 0) {
            // The server choice and the interval are both set before connecting, so the connection
            // starts with them. The index stays -1 when no interval was asked for, and the entry
            // is then not touched.
            toolStrip.OnSwitchSelChange(switchIndex);
        }
        toolStrip.OnConnect();
    });
    const int exitCode = session.Run();
    // The settings are saved whatever the session's exit code was; a failed save replaces that
    // code.
    if (!context.settings->Save()) {
        context.err << "Cannot write " << context.settings->FilePath() << Qt::endl;
        return ExitFailure;
    }
    return exitCode;
}
