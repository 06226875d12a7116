/*
 * Reads or changes one setting by its key name. Both forms look the key up in SettingsManager's
 * table first, and a change is saved at once.
 */
#include "cli/ConfigCommand.h"

#include "cli/CliContext.h"

namespace {

QString knownKeys()
{
    QStringList names;
    for (const auto& key : SettingsManager::Keys()) {
        names.append(QString::fromUtf16(key.name));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

int ConfigCommand::Run(CliContext& context, const QStringList& arguments)
{
    const QString action = arguments.value(0);
    // The counts include the action word: "get KEY" has size 2 and "set KEY VALUE" size 3. Past
    // this check arguments[1] exists for both forms, and arguments[2] for set.
    const bool get = action == QLatin1String("get") && arguments.size() == 2;
    const bool set = action == QLatin1String("set") && arguments.size() == 3;
    if (!get && !set) {
        context.err << "Usage: config get KEY | config set KEY VALUE" << Qt::endl;
        return ExitUsage;
    }
    const SettingsManager::Key* key = SettingsManager::FindKey(arguments[1]);
    if (!key) {
        context.err << "Unknown setting \"" << arguments[1] << "\". Settings: " << knownKeys() << Qt::endl;
        return ExitUsage;
    }
    SettingsManager& settings = *context.settings;
    if (get) {
        context.out << settings.ValueText(*key) << Qt::endl;
        return ExitSuccess;
    }
    // SetValueText returns a text only when it refuses the value; the command then ends before
    // Save, so the settings file is not rewritten.
    if (const auto error = settings.SetValueText(*key, arguments[2])) {
        context.err << *error << Qt::endl;
        return ExitUsage;
    }
    if (!settings.Save()) {
        context.err << "Cannot write " << settings.FilePath() << Qt::endl;
        return ExitFailure;
    }
    return ExitSuccess;
}
