/*
 * Switches the start at login on or off, or reports it. Both switches go through SettingsManager
 * and are then saved, while status reads the registry value directly and saves no settings.
 */
#include "cli/AutorunCommand.h"

#include "app/Registry.h"
#include "cli/CliContext.h"

int AutorunCommand::Run(CliContext& context, const QStringList& arguments)
{
    // Without arguments value(0) yields an empty string rather than failing, and the test below
    // turns that into the usage text.
    const QString action = arguments.value(0);
    if (arguments.size() != 1
        || (action != QLatin1String("on") && action != QLatin1String("off") && action != QLatin1String("status"))) {
        context.err << "Usage: autorun on|off|status" << Qt::endl;
        return ExitUsage;
    }
    SettingsManager& settings = *context.settings;
    if (action == QLatin1String("status")) {
        Registry runKey(context.registry);
        runKey.SetKey(QString::fromUtf16(SettingsManager::RunKeyPath), true);
        const QString command = runKey.ReadText(QString::fromUtf16(SettingsManager::AutoRunValueName), QString());
        // An empty text counts as off; otherwise the stored command itself is shown after "on: ".
        context.out << (command.isEmpty() ? QStringLiteral("off") : QStringLiteral("on: ") + command) << Qt::endl;
        return ExitSuccess;
    }
    const bool on = action == QLatin1String("on");
    if (!settings.SetAutoRun(on)) {
        context.err << "Autorun could not be switched " << action << Qt::endl;
        return ExitFailure;
    }
    if (!settings.Save()) {
        context.err << "Cannot write " << settings.FilePath() << Qt::endl;
        return ExitFailure;
    }
    return ExitSuccess;
}
