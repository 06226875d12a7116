/*
 * Checks the arguments, builds the installer and either prints the state of the Firefox profiles
 * or carries out an install or removal. The installer reports the end of an install or removal
 * through a callback, and Run processes events until that has come. Only a successful outcome
 * changes the stored setting.
 */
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

const char* stateName(const FirefoxExtensionInstaller::Status& status)
{
    switch (status.state) {
    case FirefoxExtensionInstaller::State::NotInstalled:
        return "not installed";
    case FirefoxExtensionInstaller::State::Refused:
        return "refused by Firefox";
    case FirefoxExtensionInstaller::State::RemovedInFirefox:
        return "removed in Firefox";
    case FirefoxExtensionInstaller::State::Installed:
        break;
    }
    // Whether Firefox loaded the extension is told for the installed state alone; the other states
    // return above.
    return status.loaded ? "installed, loaded by Firefox" : "installed";
}

void printProfile(CliContext& context,
                  const FirefoxExtensionInstaller& installer,
                  const FirefoxExtensionInstaller::Status& status,
                  const char* title)
{
    // Paths come from Firefox's files: they may hold anything, terminal controls included.
    context.out << title << ": "
                << (status.profile.isEmpty() ? QStringLiteral("none") : EscapeControlCharacters(status.profile))
                << Qt::endl;
    if (!status.packaging.isEmpty()) {
        context.out << "  packaging: " << status.packaging
                    << " (Mozilla's release build: it runs only signed extensions)" << Qt::endl;
    }
    context.out << "  extension: " << stateName(status) << Qt::endl;
    // Without a profile there is nothing to ask the installer about, so these two lines are left
    // out; the extension state and the detail are printed in either case.
    if (!status.profile.isEmpty()) {
        context.out << "  firefox: " << (installer.IsFirefoxRunning(status.profile) ? "running" : "not running")
                    << Qt::endl;
        context.out << "  proxy setting: " << status.proxySetting
                    << (status.proxySetting == FirefoxExtensionInstaller::ProxySettingName(std::nullopt)
                            ? " (follows the client through the system's proxy settings)"
                            : "")
                    << Qt::endl;
    }
    context.out << "  " << EscapeControlCharacters(status.detail) << Qt::endl;
}

void printStatus(CliContext& context, const FirefoxExtensionInstaller& installer, const QStringList& givenBack)
{
    for (const QString& line : givenBack) {
        context.out << EscapeControlCharacters(line) << Qt::endl;
    }
    // The profile in use comes first. The loop below goes through all statuses and skips that one
    // by its path, so it is not listed twice.
    const FirefoxExtensionInstaller::Status inUse = installer.CheckStatus();
    printProfile(context, installer, inUse, "profile");
    for (const FirefoxExtensionInstaller::Status& other : installer.AllStatuses()) {
        if (other.profile != inUse.profile) {
            printProfile(context, installer, other, "other profile");
        }
    }
    context.out << "host manifest: " << EscapeControlCharacters(installer.HostManifestPath())
                << (QFileInfo::exists(installer.HostManifestPath()) ? "" : " (none)") << Qt::endl;
}

} // namespace

int FirefoxCommand::Run(CliContext& context, const QStringList& arguments)
{
    const QString action = arguments.value(0);
    // The option counts only as the second of exactly two arguments, after remove. With "install
    // --all" this stays false, the size test below fails on 2 arguments, and the usage is printed.
    const bool everywhere =
        arguments.size() == 2 && action == QLatin1String("remove") && arguments.value(1) == QLatin1String("--all");
    // An empty argument list ends here too: its size is 0, and value(0) above gave an empty string
    // instead of failing.
    if ((arguments.size() != 1 && !everywhere)
        || (action != QLatin1String("install") && action != QLatin1String("remove")
            && action != QLatin1String("status"))) {
        context.err << "Usage: firefox install|remove [--all]|status" << Qt::endl;
        return ExitUsage;
    }
    const auto installer = ClientParts::FirefoxExtension(context);
    if (action == QLatin1String("status")) {
        // Runs before the statuses are read, so what is printed is the state after the giving
        // back; its lines are shown first.
        const QStringList givenBack = installer->GiveBackRemoved();
        printStatus(context, *installer, givenBack);
        return ExitSuccess;
    }
    ConsoleUserInterface ui(context.err,
                            { context.deployment.baseUrl, context.deployment.accessKey, context.deployment.caBundle });
    // Install and a plain remove work on the profile in use and need its path. Removal from every
    // profile goes on without one.
    if (!installer->GetFFPath() && !everywhere) {
        ui.ShowMessage(StringId::FirefoxNotFoundForExtension, StringId::ExtensionInstallErrorCaption, {});
        return ExitFailure;
    }
    installer->IsFFPluginInstaled();
    const bool install = action == QLatin1String("install");
    // The console answers every question at once; the install's start of Firefox takes a while.
    std::optional<bool> outcome;
    // May be called before the installer's method returns or later from the event loop. Both work:
    // an outcome that is already there keeps the loop below from being entered. It holds a
    // reference to the local variable, so Run must not return before the outcome is set.
    const auto done = [&outcome](bool succeeded) { outcome = succeeded; };
    if (install) {
        installer->OnInstallFFext(ui, done);
    } else if (everywhere) {
        installer->OnUninstallEverywhere(ui, done);
    } else {
        installer->OnUninstallFFext(ui, done);
    }
    // Sleeps until an event arrives instead of spinning. The test is for a value being present,
    // not for success, so an outcome of false ends the wait as well.
    while (!outcome) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!outcome.value_or(false)) {
        return ExitFailure;
    }
    // Reached after success only, so a failed or cancelled action leaves the setting as it was.
    // Install stores true, both kinds of removal store false.
    SettingsManager& settings = *context.settings;
    settings.setFfProxy = install;
    if (!settings.Save()) {
        context.err << "Cannot write " << settings.FilePath() << Qt::endl;
        return ExitFailure;
    }
    return ExitSuccess;
}
