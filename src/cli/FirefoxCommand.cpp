#include "cli/FirefoxCommand.h"

#include "app/ControlCharacters.h"
#include "cli/CliContext.h"
#include "cli/ConsoleUserInterface.h"
#include "frontend/ClientParts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <optional>

namespace {

void printStatus(CliContext& context, const FirefoxExtensionInstaller& installer)
{
    const FirefoxExtensionInstaller::Status status = installer.CheckStatus();
    const char* state = status.state == FirefoxExtensionInstaller::State::NotInstalled ? "not installed"
                        : status.state == FirefoxExtensionInstaller::State::Refused    ? "refused by Firefox"
                        : status.loaded                                                ? "installed, loaded by Firefox"
                                                                                       : "installed";
    // Paths come from Firefox's files: they may hold anything, terminal controls included.
    context.out << "profile: "
                << (status.profile.isEmpty() ? QStringLiteral("none") : EscapeControlCharacters(status.profile))
                << Qt::endl;
    context.out << "extension: " << state << Qt::endl;
    if (!status.profile.isEmpty()) {
        context.out << "firefox: " << (installer.IsFirefoxRunning(status.profile) ? "running" : "not running")
                    << Qt::endl;
    }
    context.out << "host manifest: " << EscapeControlCharacters(installer.HostManifestPath())
                << (QFileInfo::exists(installer.HostManifestPath()) ? "" : " (none)") << Qt::endl;
    context.out << EscapeControlCharacters(status.detail) << Qt::endl;
}

} // namespace

int FirefoxCommand::Run(CliContext& context, const QStringList& arguments)
{
    const QString action = arguments.value(0);
    if (arguments.size() != 1
        || (action != QLatin1String("install") && action != QLatin1String("remove")
            && action != QLatin1String("status"))) {
        context.err << "Usage: firefox install|remove|status" << Qt::endl;
        return ExitUsage;
    }
    const auto installer = ClientParts::FirefoxExtension(context);
    if (action == QLatin1String("status")) {
        installer->IsFFPluginInstaled();
        printStatus(context, *installer);
        return ExitSuccess;
    }
    ConsoleUserInterface ui(context.err,
                            { context.deployment.baseUrl, context.deployment.accessKey, context.deployment.caBundle });
    if (!installer->GetFFPath()) {
        ui.ShowMessage(StringId::FirefoxNotFoundForExtension, StringId::ExtensionInstallErrorCaption, {});
        return ExitFailure;
    }
    installer->IsFFPluginInstaled();
    const bool install = action == QLatin1String("install");
    // The console answers every question at once; the install's start of Firefox takes a while.
    std::optional<bool> outcome;
    const auto done = [&outcome](bool succeeded) { outcome = succeeded; };
    if (install) {
        installer->OnInstallFFext(ui, done);
    } else {
        installer->OnUninstallFFext(ui, done);
    }
    while (!outcome) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!outcome.value_or(false)) {
        return ExitFailure;
    }
    SettingsManager& settings = *context.settings;
    settings.setFfProxy = install;
    if (!settings.Save()) {
        context.err << "Cannot write " << settings.FilePath() << Qt::endl;
        return ExitFailure;
    }
    return ExitSuccess;
}
