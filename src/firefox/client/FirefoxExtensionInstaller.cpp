/*
 * Puts the packed extension, its preferences and its host's manifest into a Firefox profile, reads
 * its state back from disk, and undoes the changes. The state is derived afresh from the package
 * file, the preferences and Firefox's own add-on list; m_installed only keeps the last answer for
 * the default profile. Install and uninstall run as chains of callbacks: each question to the user
 * gets the rest of the work as its continuation, and the final one reports through done. The order
 * on disk matters: preferences are written first because they record what the install creates, and
 * the package goes last in and first out because its presence marks an installed extension.
 */
#include "firefox/client/FirefoxExtensionInstaller.h"

#include "app/ControlCharacters.h"
#include "app/Log.h"
#include "app/StringTable.h"
#include "app/ZipReader.h"
#include "firefox/client/ExtensionPreferencesFile.h"
#include "firefox/client/FirefoxFirstStart.h"
#include "firefox/client/FirefoxUserPrefs.h"
#include "firefox/client/ProfileFileWriter.h"
#include "firefox/client/RemovalWithQuestions.h"
#include "platform/IProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

// The same text is the id in the package's manifest, the file name in the profile's extensions
// folder, the key of the private browsing permission and the one entry in the host's
// allowed_extensions. A changed value makes checkFiles refuse the package, and copies installed
// under the old id are no longer found.
const QString FirefoxExtensionInstaller::ExtensionId = QStringLiteral("firefox-extension@sarvelo-vezedevu");
// Used both as the manifest's file name and as the "name" inside it. Firefox looks a native
// messaging host up by this name, so the two must agree with each other and with what the
// extension asks for.
const QString FirefoxExtensionInstaller::HostName = QStringLiteral("sarvelo_vezedevu");
const QString FirefoxExtensionInstaller::UnsignedNote = QStringLiteral(
    "This copy of the extension is not signed by Mozilla, so this Firefox profile now runs unsigned extensions "
    "(xpinstall.signatures.required is false): Firefox ESR allows it, and it is the only way to run an extension "
    "built here. Removing the extension gives the profile its own setting back.");

namespace {

// Firefox's bit for extensions in the profile's own extensions folder, where ours goes.
constexpr int ProfileScope = 1;
// Firefox's defaults where the profile sets nothing.
constexpr int DefaultAutoDisableScopes = 15;
constexpr int DefaultStartupScanScopes = 0;

// A preference that is not set arrives as an empty string, which toInt rejects just as it does
// text that is no number; both cases give the fallback. A stored 0 is a number and is kept.
int intPref(const FirefoxUserPrefs& prefs, const QString& name, int fallback)
{
    bool number = false;
    const int value = prefs.OwnValue(name).value_or(QString()).toInt(&number);
    return number ? value : fallback;
}

// Only what our extension needs: enabled without Firefox's question and found at the start after
// the install (the profile scope's bits), and run unsigned only when it is unsigned.
std::vector<FirefoxUserPrefs::Pref> prefsFor(const QString& profile, bool signedPackage)
{
    // The scopes are bit masks, so only the profile's bit is changed and the user's other bits
    // stay. With nothing set, autoDisableScopes goes from 15 to 14 (15 & ~1) and startupScanScopes
    // from 0 to 1 (0 | 1). A profile that already has 14 and 5 needs neither entry, because bit 1
    // is already clear in the first and set in the second.
    const FirefoxUserPrefs prefs(profile);
    std::vector<FirefoxUserPrefs::Pref> needed;
    const int autoDisable = intPref(prefs, QStringLiteral("extensions.autoDisableScopes"), DefaultAutoDisableScopes);
    if ((autoDisable & ProfileScope) != 0) {
        needed.push_back(
            { QStringLiteral("extensions.autoDisableScopes"), QString::number(autoDisable & ~ProfileScope) });
    }
    const int startupScan = intPref(prefs, QStringLiteral("extensions.startupScanScopes"), DefaultStartupScanScopes);
    if ((startupScan & ProfileScope) == 0) {
        needed.push_back(
            { QStringLiteral("extensions.startupScanScopes"), QString::number(startupScan | ProfileScope) });
    }
    if (!signedPackage) {
        needed.push_back({ QStringLiteral("xpinstall.signatures.required"), QStringLiteral("false") });
    }
    return needed;
}

const QString NotStartedNote = QStringLiteral(
    "Firefox could not be started once to take in the extension: on its next start, pages it loads before the "
    "extension runs go by Firefox's own proxy settings.");

const QString SignedOnlyText = QStringLiteral(
    "This Firefox runs only extensions signed by Mozilla (a release build, or a profile that demands signatures), "
    "and this copy of the Sarvelo Vezedevu extension is not signed: nothing was installed. Firefox still follows "
    "the connection through the system's proxy settings while its own setting is \"Use system proxy settings\".");

const QString RemovedDetail =
    QStringLiteral("The Firefox extension was removed in Firefox; its preferences are given back at the next start "
                   "of the client or \"firefox status\", once Firefox is closed.");

const QString RefusedDetail = QStringLiteral(
    "Firefox did not load the Sarvelo Vezedevu extension: this Firefox runs only extensions signed by its maker "
    "(Firefox ESR and unbranded builds run ours). Firefox follows the connection only through the system's proxy "
    "settings. Uninstall the extension to give Firefox back its own preferences.");

// A missing or unreadable file, broken JSON and a top level that is not an object all give an
// empty object. Callers can therefore chain value() calls without checks and treat "empty" as "not
// there".
QJsonObject readJsonObject(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Firefox's own entry for the extension in its list of add-ons (extensions.json), if any.
std::optional<QJsonObject> firefoxEntry(const QString& profile)
{
    // Firefox writes this list itself, so a fresh install has no entry until Firefox has run once.
    // StatusOf reads a missing entry as "loads at its next start", not as an error.
    const QJsonArray addons =
        readJsonObject(profile + QStringLiteral("/extensions.json")).value(QStringLiteral("addons")).toArray();
    for (const QJsonValue& addon : addons) {
        if (addon.toObject().value(QStringLiteral("id")).toString() == FirefoxExtensionInstaller::ExtensionId) {
            return addon.toObject();
        }
    }
    return std::nullopt;
}

} // namespace

// Goes by the names of the archive's entries: either signature file is enough, and checking the
// signature itself is left to Firefox when it loads the package. A package that cannot be opened
// counts as unsigned, which leads to the stricter path in OnInstallFFext.
bool FirefoxExtensionInstaller::IsSignedPackage(const QString& package)
{
    auto zip = ZipReader::Open(package);
    if (!zip) {
        return false;
    }
    for (int i = 0; i < zip->Entries(); ++i) {
        ZipEntry entry;
        if (zip->GetEntry(i, entry) == ZipReader::Ok
            && (entry.name == QLatin1String("META-INF/cose.sig")
                || entry.name == QLatin1String("META-INF/mozilla.rsa"))) {
            return true;
        }
    }
    return false;
}

namespace {

// The extension's identity as its manifest declares it; empty when the package has none.
QString packageId(const QString& package, QString& error)
{
    // An empty result has two meanings, told apart by error: with a text, the package could not be
    // read; without one, its manifest simply names no id. checkFiles relies on this difference.
    auto zip = ZipReader::Open(package);
    if (!zip) {
        error = QStringLiteral("The Firefox extension's package %1 is not a ZIP archive").arg(package);
        return {};
    }
    // The reader extracts to disk, so the manifest goes through a temporary folder that Qt deletes
    // when this function returns. Only the entry named exactly manifest.json is extracted; a
    // manifest in a subfolder does not match.
    QTemporaryDir scratch;
    zip->SetBaseDir(scratch.path());
    for (int i = 0; i < zip->Entries(); ++i) {
        ZipEntry entry;
        if (zip->GetEntry(i, entry) == ZipReader::Ok && entry.name == QLatin1String("manifest.json")) {
            zip->Extract(i, entry.name);
        }
    }
    const QJsonObject manifest = readJsonObject(scratch.filePath(QStringLiteral("manifest.json")));
    if (manifest.isEmpty()) {
        error = QStringLiteral("The Firefox extension's package %1 has no manifest.json").arg(package);
        return {};
    }
    const auto geckoId = [&](const char* key) {
        return manifest.value(QLatin1String(key))
            .toObject()
            .value(QStringLiteral("gecko"))
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    };
    const QString id = geckoId("browser_specific_settings");
    // The newer key wins, and "applications", its older name, is asked only when the first gives
    // no id.
    return id.isEmpty() ? geckoId("applications") : id;
}

} // namespace

// The process list is kept as a reference, so the object behind it must outlive this installer.
// The locator and the files are kept as the installer's own members.
FirefoxExtensionInstaller::FirefoxExtensionInstaller(FirefoxProfileLocator locator,
                                                     const IProcesses& processes,
                                                     FirefoxExtensionFiles files)
    : m_locator(std::move(locator))
    , m_processes(processes)
    , m_files(std::move(files))
{
}

bool FirefoxExtensionInstaller::GetFFPath() const
{
    // Firefox counts as found when the locator knows a configuration folder, whether or not a
    // Firefox program was located. A configuration folder without a usable profile is a separate
    // case, which OnInstallFFext reports with its own text.
    return !m_locator.ConfigFolder().isEmpty();
}

bool FirefoxExtensionInstaller::GetDefProfilePath(QString& path) const
{
    const QString profile = m_locator.DefaultProfile();
    // A profile can still be listed after its folder was deleted, so the folder is checked too. On
    // failure path keeps the value the caller gave it.
    if (profile.isEmpty() || !QFileInfo(profile).isDir()) {
        LogError(QStringLiteral(
            "bool CFFExtInstallManager::GetDefProfileFFExtPath(CString &extPath) path couldnt be retrieved"));
        return false;
    }
    path = profile;
    return true;
}

bool FirefoxExtensionInstaller::GetDefProfileFFExtPath(QString& extPath) const
{
    QString profile;
    if (!GetDefProfilePath(profile)) {
        return false;
    }
    extPath = OldExtensionFolder(profile);
    return true;
}

QString FirefoxExtensionInstaller::OldExtensionFolder(const QString& profile)
{
    return profile + QStringLiteral("/extensions/") + ExtensionId;
}

QString FirefoxExtensionInstaller::PackagePath(const QString& profile)
{
    // The package sits beside the old unpacked folder and differs from it only by the ending: for
    // the profile /p these are /p/extensions/<id>.xpi and /p/extensions/<id>. Both can exist at
    // once, which is why install and removal deal with the old folder separately.
    return OldExtensionFolder(profile) + QStringLiteral(".xpi");
}

QString FirefoxExtensionInstaller::HostManifestPath() const
{
    return m_locator.Paths().home + QStringLiteral("/.mozilla/native-messaging-hosts/") + HostName
           + QStringLiteral(".json");
}

bool FirefoxExtensionInstaller::IsFFPluginInstaled()
{
    // Refused and RemovedInFirefox count as installed too, because our preferences or package are
    // still in the profile and OnUninstallFFext must be able to reach them. The call also
    // refreshes what IsInstalled returns, so the install and removal steps call it after changing
    // files, sometimes for that effect alone.
    m_installed = CheckStatus().state != State::NotInstalled;
    if (!m_installed) {
        LogInfo(QStringLiteral("CFFExtInstallManager::IsFFPluginInstaled() plugin is not installed"));
    }
    return m_installed;
}

FirefoxExtensionInstaller::Status FirefoxExtensionInstaller::CheckStatus() const
{
    QString profile;
    if (!GetDefProfilePath(profile)) {
        Status none;
        none.detail = QStringLiteral("No Firefox profile was found.");
        return none;
    }
    return StatusOf(listedProfile(profile));
}

FirefoxProfileLocator::Profile FirefoxExtensionInstaller::listedProfile(const QString& folder) const
{
    // The locator's list knows the packaging, which demandsSignatures and the status need. A
    // folder missing from the list still gives a usable profile, with nothing but its folder
    // filled in.
    const auto all = m_locator.AllProfiles();
    const auto listed = std::find_if(
        all.begin(), all.end(), [&folder](const FirefoxProfileLocator::Profile& p) { return p.folder == folder; });
    return listed != all.end() ? *listed : FirefoxProfileLocator::Profile { folder };
}

FirefoxExtensionInstaller::Status
FirefoxExtensionInstaller::StatusOf(const FirefoxProfileLocator::Profile& profile) const
{
    Status status;
    status.profile = profile.folder;
    status.packaging = profile.packaging == FirefoxProfileLocator::Packaging::Snap      ? QStringLiteral("Snap")
                       : profile.packaging == FirefoxProfileLocator::Packaging::Flatpak ? QStringLiteral("Flatpak")
                                                                                        : QString();
    const FirefoxUserPrefs prefs(profile.folder);
    status.proxySetting = ProxySettingName(prefs.OwnValue(QStringLiteral("network.proxy.type")));
    const bool packaged = QFileInfo::exists(PackagePath(profile.folder));
    // Either trace alone is enough to go on: a package without preferences, or preferences without
    // a package. Only when both are missing is the extension reported as not installed.
    if (!packaged && !prefs.IsApplied()) {
        status.detail = QStringLiteral("The Firefox extension is not installed.");
        return status;
    }
    status.state = State::Installed;
    // The branches below run from the strongest finding to the weakest. A missing package is
    // decided first, since Firefox's entry may be out of date by then; appDisabled, Firefox's own
    // refusal, comes before active and userDisabled. The state stays Installed unless one of the
    // first two branches changes it, so an extension the user turned off is still an installed
    // one.
    const auto entry = firefoxEntry(profile.folder);
    if (!packaged) {
        // Our preferences without our package: Firefox deleted an unsigned package it would not
        // run, or the user removed the extension in Firefox's add-ons.
        const bool refused =
            prefs.BlockSets(QStringLiteral("xpinstall.signatures.required")) && demandsSignatures(profile);
        // Both conditions are needed for a refusal: our block must relax the signature check,
        // which it does only for an unsigned package, and this Firefox must demand signatures
        // anyway. If a signed package is gone, or Firefox would have run the unsigned one, the
        // user's removal is the explanation left.
        status.state = refused ? State::Refused : State::RemovedInFirefox;
        status.detail = refused ? RefusedDetail : RemovedDetail;
    } else if (entry && entry->value(QStringLiteral("appDisabled")).toBool()) {
        status.state = State::Refused;
        status.detail = RefusedDetail;
    } else if (entry && entry->value(QStringLiteral("active")).toBool()) {
        status.loaded = true;
        status.detail = QStringLiteral("The Firefox extension is installed, and Firefox runs it.");
    } else if (entry && entry->value(QStringLiteral("userDisabled")).toBool()) {
        status.detail = QStringLiteral("The Firefox extension is installed, but turned off in Firefox's add-ons.");
    } else {
        status.detail = QStringLiteral("The Firefox extension is installed; Firefox loads it at its next start.");
    }
    return status;
}

std::vector<FirefoxExtensionInstaller::Status> FirefoxExtensionInstaller::AllStatuses() const
{
    std::vector<Status> statuses;
    for (const FirefoxProfileLocator::Profile& profile : m_locator.AllProfiles()) {
        Status status = StatusOf(profile);
        // Snap and Flatpak profiles are listed even when they hold nothing of ours, so a caller
        // that acts on the list must still look at the state, as OnUninstallEverywhere does.
        if (status.state != State::NotInstalled || !status.packaging.isEmpty()) {
            statuses.push_back(std::move(status));
        }
    }
    return statuses;
}

QStringList FirefoxExtensionInstaller::GiveBackRemoved()
{
    // Works without questions, so it touches only profiles where the extension is already gone and
    // Firefox is closed; a running Firefox is put off to a later call. Refused profiles are left
    // for an uninstall. Each profile handled adds one line, failures included, and one failure
    // does not stop the rest.
    QStringList done;
    for (const Status& status : AllStatuses()) {
        if (status.state != State::RemovedInFirefox) {
            continue;
        }
        if (IsFirefoxRunning(status.profile)) {
            done << QStringLiteral("The extension was removed in Firefox (%1); its preferences are given back once "
                                   "that Firefox is closed.")
                        .arg(status.profile);
            continue;
        }
        QString error;
        if (removeFiles(status.profile, error)) {
            LogInfo(QStringLiteral("CFFExtInstallManager the extension was removed in Firefox; its preferences were "
                                   "given back in ")
                    + EscapeControlCharacters(status.profile));
            done << QStringLiteral("The extension was removed in Firefox (%1); its preferences were given back.")
                        .arg(status.profile);
        } else {
            LogError(QStringLiteral("CFFExtInstallManager giving back the preferences failed: ")
                     + EscapeControlCharacters(error));
            done << error;
        }
    }
    // The loop may have cleaned the default profile, so the kept answer is read again from disk.
    m_installed = CheckStatus().state != State::NotInstalled;
    return done;
}

QString FirefoxExtensionInstaller::ProxySettingName(const std::optional<QString>& networkProxyType)
{
    // An unset preference becomes 5, so the default branch is reached only with a value present
    // and may dereference it. A 9, for example, reads "Unknown (network.proxy.type 9)".
    switch (networkProxyType.value_or(QStringLiteral("5")).toInt()) {
    case 0:
        return QStringLiteral("No proxy");
    case 1:
        return QStringLiteral("Manual proxy configuration");
    case 2:
        return QStringLiteral("Automatic proxy configuration URL");
    case 4:
        return QStringLiteral("Auto-detect proxy settings for this network");
    case 5:
        return QStringLiteral("Use system proxy settings");
    default:
        return QStringLiteral("Unknown (network.proxy.type %1)").arg(*networkProxyType);
    }
}

bool FirefoxExtensionInstaller::demandsSignatures(const FirefoxProfileLocator::Profile& profile) const
{
    // Snap and Flatpak bring Mozilla's release builds.
    if (profile.packaging != FirefoxProfileLocator::Packaging::System) {
        return true;
    }
    // Only an explicit "true" decides here. An unset or false preference says nothing certain,
    // because some builds ignore it, so the update channel is asked next.
    if (FirefoxUserPrefs(profile.folder).OwnValue(QStringLiteral("xpinstall.signatures.required"))
        == QStringLiteral("true")) {
        return true;
    }
    // The build that last ran the profile names its update channel: release and beta builds run
    // only signed extensions, whatever the preference says.
    QSettings compatibility(profile.folder + QStringLiteral("/compatibility.ini"), QSettings::IniFormat);
    const QString platform = compatibility.value(QStringLiteral("Compatibility/LastPlatformDir")).toString();
    QFile channel(platform + QStringLiteral("/defaults/pref/channel-prefs.js"));
    // Without a recorded program folder or a readable channel file the answer is "does not
    // demand". The install then goes ahead, and if Firefox drops or disables the package after
    // all, StatusOf finds that out later.
    if (platform.isEmpty() || !channel.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A plain text search for the quoted channel name is enough: a file that sets the channel to
    // "release" matches, while one that sets it to "esr" does not.
    const QByteArray prefs = channel.readAll();
    return prefs.contains("\"release\"") || prefs.contains("\"beta\"");
}

bool FirefoxExtensionInstaller::IsFirefoxRunning(const QString& profile) const
{
    // The link reads "127.0.0.1:+<pid>"; it stays behind when Firefox ends without cleaning up.
    const QFileInfo lock(profile + QStringLiteral("/lock"));
    // The link points at no real file, so it is tested as a link and not with exists(), which
    // follows links and would say no.
    if (!lock.isSymLink()) {
        return false;
    }
    const QString target = QFileInfo(lock.symLinkTarget()).fileName();
    bool number = false;
    const int64_t pid = target.section(QLatin1Char('+'), -1).toLongLong(&number);
    if (!number || pid <= 0) {
        return false;
    }
    const auto processes = m_processes.List();
    if (!processes) {
        LogError(QStringLiteral("The process list cannot be read: Firefox is taken as not running"));
        return false;
    }
    return std::any_of(processes->begin(), processes->end(), [pid](const ProcessInfo& p) { return p.pid == pid; });
}

bool FirefoxExtensionInstaller::IsFirefoxRunning() const
{
    const QString profile = m_locator.DefaultProfile();
    return !profile.isEmpty() && IsFirefoxRunning(profile);
}

bool FirefoxExtensionInstaller::checkFiles(QString& error) const
{
    // Runs before the user is asked to close Firefox and before anything in the profile changes,
    // so a bad package or a missing host program costs nothing. The caller must pass an empty
    // error, since the check after packageId reads it.
    if (m_files.package.isEmpty() || !QFileInfo(m_files.package).isFile()) {
        error = QStringLiteral("The Firefox extension's package %1 was found neither beside the program nor in %2.")
                    .arg(QString::fromUtf16(FirefoxExtensionFiles::PackageName),
                         FirefoxExtensionFiles::InstalledPackageFolder());
        return false;
    }
    const QString id = packageId(m_files.package, error);
    // Stops here only if the package could not be read. A readable manifest without an id goes on
    // to the comparison below, whose message then shows an empty id.
    if (id.isEmpty() && !error.isEmpty()) {
        return false;
    }
    if (id != ExtensionId) {
        error =
            QStringLiteral("The package %1 holds the extension \"%2\", not %3.").arg(m_files.package, id, ExtensionId);
        return false;
    }
    const QFileInfo host(m_files.hostProgram);
    if (m_files.hostProgram.isEmpty() || !host.isFile() || !host.isExecutable()) {
        error = QStringLiteral("The Firefox extension's host program %1 was found neither beside the program nor "
                               "among the installed programs.")
                    .arg(QString::fromUtf16(FirefoxExtensionFiles::HostProgramName));
        return false;
    }
    return true;
}

void FirefoxExtensionInstaller::askUntilClosed(IFirefoxExtensionDialogs& dialogs,
                                               IFirefoxExtensionDialogs::Task task,
                                               const QString& profile,
                                               std::function<void(bool closed)> next)
{
    // The user's "closed" is not taken at its word: each such answer leads back to this check, and
    // the question returns while the process lives. Only a closed Firefox or a refusal ends the
    // round, and next then runs once. If Firefox is not running, next runs at once, before this
    // call returns. The dialogs are captured by reference and must live until the last answer.
    if (!IsFirefoxRunning(profile)) {
        return next(true);
    }
    LogError(QStringLiteral("CProxySettings::RequestCloseRunningFirefox() FF running"));
    dialogs.AskCloseFirefox(task, [this, &dialogs, task, profile, next](bool closed) {
        if (!closed) {
            return next(false);
        }
        askUntilClosed(dialogs, task, profile, next);
    });
}

void FirefoxExtensionInstaller::removeAsking(IFirefoxExtensionDialogs& dialogs,
                                             const QStringList& paths,
                                             std::function<void()> next)
{
    // The continuation gets no result, so a caller that depends on the removal must look at the
    // disk afterwards, as removeFrom does.
    RemovalWithQuestions::Start(dialogs, paths, std::move(next));
}

void FirefoxExtensionInstaller::OnInstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool)> done)
{
    // The checks run from cheap to disturbing, and none of them changes the profile. Every way out
    // calls done once, after its message if it has one.
    if (!GetFFPath()) {
        LogError(QStringLiteral("CFFExtInstallManager::OnInstallFFext() Firefox has not benn found"));
        dialogs.ShowText(LoadString(StringId::FirefoxNotFound), LoadString(StringId::ExtensionInstallCaption), {});
        return done(false);
    }
    QString profile;
    if (!GetDefProfilePath(profile)) {
        dialogs.ShowText(QStringLiteral("Firefox has no profile to install the extension into yet. Start Firefox "
                                        "once, close it, and install again."),
                         LoadString(StringId::ExtensionInstallErrorCaption),
                         {});
        return done(false);
    }
    const Status status = CheckStatus();
    // The install is reported as failed, yet m_installed becomes true, because the profile still
    // holds our changes and an uninstall is what gives them back.
    if (status.state == State::Refused) {
        m_installed = true;
        dialogs.ShowText(status.detail, LoadString(StringId::ExtensionInstallErrorCaption), {});
        return done(false);
    }
    // An extension already there counts as success. RemovedInFirefox matches neither this test nor
    // the one above, so a new install puts the package back.
    if (status.state == State::Installed) {
        dialogs.ShowText(LoadString(StringId::ExtensionAlreadyInstalled),
                         LoadString(StringId::ExtensionAlreadyInstalledCaption),
                         {});
        LogError(QStringLiteral("CFFExtInstallManager::OnInstallFFext() Firefox extension is already installed"));
        m_installed = true;
        return done(true);
    }
    QString error;
    if (!checkFiles(error)) {
        LogError(QStringLiteral("CFFExtInstallManager::OnInstallFFext() ") + EscapeControlCharacters(error));
        dialogs.ShowText(error, LoadString(StringId::ExtensionInstallErrorCaption), {});
        return done(false);
    }
    // Relaxing the signature checks of a Firefox that demands them would be in vain, or undo the user's choice.
    if (!IsSignedPackage(m_files.package) && demandsSignatures(listedProfile(profile))) {
        LogError(QStringLiteral("CFFExtInstallManager::OnInstallFFext() this Firefox runs only signed extensions"));
        dialogs.ShowText(SignedOnlyText, LoadString(StringId::ExtensionInstallErrorCaption), {});
        return done(false);
    }
    askUntilClosed(
        dialogs, IFirefoxExtensionDialogs::Task::Install, profile, [this, &dialogs, profile, done](bool closed) {
            if (!closed) {
                return done(false);
            }
            // Kept as a separate step because it runs either at once or after the old unpacked
            // folder has been dealt with. It copies profile and done, since OnInstallFFext may
            // have returned long before it runs.
            const auto install = [this, &dialogs, profile, done] {
                QString failure;
                if (!installFiles(profile, failure)) {
                    LogError(QStringLiteral("CFFExtInstallManager::OnInstallFFext() plugin installation failed: ")
                             + EscapeControlCharacters(failure));
                    dialogs.ShowText(failure, LoadString(StringId::ExtensionInstallErrorCaption), {});
                    return done(false);
                }
                // Success is confirmed from disk and not taken from installFiles alone; this also
                // sets m_installed before the user sees a message.
                if (!IsFFPluginInstaled()) {
                    LogInfo(QStringLiteral("CFFExtInstallManager::OnInstallFFext() plugin installation failed"));
                    return done(false);
                }
                LogInfo(QStringLiteral("CFFExtInstallManager::OnInstallFFext() plugin installed ok"));
                // By now the extension is installed, so a failed first start only adds a note to
                // the text; done still gets true.
                startOnce(profile, [this, &dialogs, done](bool recorded) {
                    QString text = Texts::ExtensionInstalled;
                    if (!IsSignedPackage(m_files.package)) {
                        text += QStringLiteral("\n\n") + UnsignedNote;
                    }
                    if (!recorded) {
                        text += QStringLiteral("\n\n") + NotStartedNote;
                    }
                    dialogs.ShowText(text, Texts::ExtensionInstallationCaption, {});
                    done(true);
                });
            };
            QString oldFolder;
            if (!GetDefProfileFFExtPath(oldFolder) || !QFileInfo::exists(oldFolder)) {
                return install();
            }
            dialogs.ShowText(LoadString(StringId::OldFirefoxExtensionFound),
                             LoadString(StringId::FirefoxErrorCaption),
                             [this, &dialogs, oldFolder, install] { removeAsking(dialogs, { oldFolder }, install); });
        });
}

void FirefoxExtensionInstaller::startOnce(const QString& profile, std::function<void(bool recorded)> done)
{
    // With no Firefox to start, the answer is true, so the message does not carry the note about a
    // failed start.
    if (m_files.firefox.isEmpty()) {
        return done(true);
    }
    LogInfo(QStringLiteral("CFFExtInstallManager::OnInstallFFext() starting Firefox once to take in the extension"));
    FirefoxFirstStart::Run(m_files.firefox, profile, [done](bool recorded) {
        if (!recorded) {
            LogError(QStringLiteral("CFFExtInstallManager::OnInstallFFext() Firefox did not take in the extension"));
        }
        done(recorded);
    });
}

bool FirefoxExtensionInstaller::installFiles(const QString& profile, QString& error)
{
    const QString home = m_locator.Paths().home;
    const QString extensions = profile + QStringLiteral("/extensions");
    const QString mozilla = home + QStringLiteral("/.mozilla");
    const QString hosts = QFileInfo(HostManifestPath()).absolutePath();
    ExtensionPreferencesFile permissions(profile);
    // What is made now goes again at removal; what was there stays.
    QStringList made;
    // Must run before anything is created, or the install's own folders would look like the
    // user's. Parents stand before children so that removal can go backwards: if ~/.mozilla exists
    // but its native-messaging-hosts folder does not, only the latter is recorded and later
    // removed.
    for (const QString& path : { extensions, mozilla, hosts, permissions.FilePath() }) {
        if (!QFileInfo::exists(path)) {
            made.append(path);
        }
    }
    // Comes before every other change because the list of created paths is stored along with the
    // preferences. If a later step fails, removeFiles reads the list from there to undo what was
    // done.
    if (!FirefoxUserPrefs(profile).Apply(prefsFor(profile, IsSignedPackage(m_files.package)), made, error)) {
        return false;
    }
    bool createdPermissions = false;
    // Firefox on Linux requires an absolute path to the host program, and it lets only the
    // extensions listed here start it.
    const QByteArray manifest =
        QJsonDocument(QJsonObject {
                          { QStringLiteral("name"), HostName },
                          { QStringLiteral("description"),
                            QStringLiteral("Sarvelo Vezedevu: points its Firefox extension "
                                           "at the connection") },
                          { QStringLiteral("path"), QFileInfo(m_files.hostProgram).absoluteFilePath() },
                          { QStringLiteral("type"), QStringLiteral("stdio") },
                          { QStringLiteral("allowed_extensions"), QJsonArray { ExtensionId } },
                      })
            .toJson(QJsonDocument::Indented);
    QFile package(m_files.package);
    // From here on ok carries the first failure: each later step is skipped once it is false, so
    // error keeps the text of the step that failed. Making the hosts folder also makes ~/.mozilla
    // when that is missing.
    bool ok = QDir().mkpath(extensions) && QDir().mkpath(hosts);
    if (!ok) {
        error = QStringLiteral("The folders %1 and %2 cannot be made").arg(extensions, hosts);
    }
    ok = ok && permissions.AllowPrivateBrowsing(ExtensionId, createdPermissions, error)
         && ProfileFileWriter::Write(HostManifestPath(), manifest, error);
    if (ok && !package.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 cannot be read: %2").arg(m_files.package, package.errorString());
        ok = false;
    }
    // The package comes last: it is the mark of an installed extension.
    ok = ok && ProfileFileWriter::Write(PackagePath(profile), package.readAll(), error);
    // Undoes a half-made install. The package goes first, so that a failure further on does not
    // leave a profile that looks installed. The undo gets its own error string, so the caller is
    // told why the install failed and not how the cleanup went.
    if (!ok) {
        QString ignored;
        QFile::remove(PackagePath(profile));
        removeFiles(profile, ignored);
    }
    return ok;
}

bool FirefoxExtensionInstaller::removeFiles(const QString& profile, QString& error)
{
    FirefoxUserPrefs prefs(profile);
    // Read before Restore, which takes back the preferences this list was stored with; the folders
    // at the end are removed from this copy. The steps below do not stop at the first failure:
    // each is tried, and ok remembers whether one failed.
    const QStringList made = prefs.Created();
    ExtensionPreferencesFile permissions(profile);
    bool ok = permissions.Forget(ExtensionId, made.contains(permissions.FilePath()), error);
    // The host's manifest is the user's, not the profile's: it stays while another profile has the extension.
    const auto all = m_locator.AllProfiles();
    // Only a package in another profile counts as use. Leftover preferences without a package do
    // not keep the manifest.
    const bool usedElsewhere = std::any_of(all.begin(), all.end(), [&profile](const FirefoxProfileLocator::Profile& p) {
        return p.folder != profile && QFileInfo::exists(PackagePath(p.folder));
    });
    if (!usedElsewhere && QFileInfo::exists(HostManifestPath()) && !QFile::remove(HostManifestPath())) {
        error = QStringLiteral("%1 cannot be removed").arg(HostManifestPath());
        ok = false;
    }
    // Restore stands on the left of && on purpose: the other way round, an earlier failure would
    // skip it and leave our preferences in the profile.
    ok = prefs.Restore(error) && ok;
    // Deepest first; a folder that holds something of someone else's stays.
    for (auto path = made.crbegin(); path != made.crend(); ++path) {
        // The list can also hold the permissions file, which Forget has dealt with, so anything
        // that is not a folder is passed over. rmdir removes only empty folders, and one that
        // stays is not counted as a failure.
        if (QFileInfo(*path).isDir()) {
            QDir().rmdir(*path);
        }
    }
    return ok;
}

void FirefoxExtensionInstaller::OnUninstallFFext(IFirefoxExtensionDialogs& dialogs, std::function<void(bool)> done)
{
    // Nothing to remove counts as a successful removal, without a question or a message.
    if (!IsFFPluginInstaled()) {
        LogError(QStringLiteral("CFFExtInstallManager::OnUninstallFFext() ff plugin is not installed"));
        return done(true);
    }
    dialogs.AskExtensionRemoval([this, &dialogs, done](bool remove) {
        QString profile;
        // The profile is looked up after the answer, as the default may have changed while the
        // question was open.
        if (!remove || !GetDefProfilePath(profile)) {
            return done(false);
        }
        removeFrom(dialogs, { profile }, done);
    });
}

void FirefoxExtensionInstaller::OnUninstallEverywhere(IFirefoxExtensionDialogs& dialogs,
                                                      std::function<void(bool removed)> done)
{
    // Profiles with our preferences go last: the block that recorded the folders made for the host's
    // manifest can take them away only once the manifest goes, with the last package.
    QStringList profiles;
    QStringList withBlock;
    for (const Status& status : AllStatuses()) {
        // The list also names Snap and Flatpak profiles without our extension; those are skipped.
        // If A has our preferences and B only the package, the order becomes B, A, whichever was
        // listed first.
        if (status.state != State::NotInstalled) {
            (FirefoxUserPrefs(status.profile).IsApplied() ? withBlock : profiles) << status.profile;
        }
    }
    profiles += withBlock;
    if (profiles.isEmpty()) {
        LogInfo(QStringLiteral("CFFExtInstallManager::OnUninstallFFext() no profile holds the extension"));
        return done(true);
    }
    dialogs.AskExtensionRemoval([this, &dialogs, profiles, done](bool remove) {
        if (!remove) {
            return done(false);
        }
        removeFrom(dialogs, profiles, done);
    });
}

void FirefoxExtensionInstaller::removeFrom(IFirefoxExtensionDialogs& dialogs,
                                           QStringList profiles,
                                           std::function<void(bool removed)> done)
{
    // The end of the recursion and the only success: one message covers all the profiles.
    if (profiles.isEmpty()) {
        dialogs.ShowText(Texts::ExtensionUninstalled, Texts::ExtensionUninstallationCaption, {});
        return done(true);
    }
    // Takes one profile off its own copy of the list and hands the rest on: {A, B} becomes {B},
    // then the empty list. If the user declines at B, or B fails, done gets false, A stays cleaned
    // and later profiles are not touched.
    const QString profile = profiles.takeFirst();
    askUntilClosed(
        dialogs,
        IFirefoxExtensionDialogs::Task::Removal,
        profile,
        [this, &dialogs, profile, profiles, done](bool closed) {
            if (!closed) {
                return done(false);
            }
            const QString oldFolder = OldExtensionFolder(profile);
            removeAsking(dialogs, { PackagePath(profile), oldFolder }, [this, &dialogs, profile, profiles, done] {
                // The package is the mark: while it stays, everything else stays with it.
                QString error;
                // The order of the tests matters. While the package is still there, removeFiles is
                // not called and error stays empty, so nothing is logged. The last test looks at
                // the preferences again after the removal, because a block still in place means
                // the profile was not given back.
                if (QFileInfo::exists(PackagePath(profile)) || !removeFiles(profile, error)
                    || FirefoxUserPrefs(profile).IsApplied()) {
                    if (!error.isEmpty()) {
                        LogError(QStringLiteral("CFFExtInstallManager::OnUninstallFFext() ")
                                 + EscapeControlCharacters(error));
                    }
                    dialogs.ShowText(Texts::ExtensionUninstallFailed, Texts::ExtensionUninstallationCaption, {});
                    // The result is not needed here; the call brings m_installed in line with the
                    // disk before done runs, as it does on success below.
                    IsFFPluginInstaled();
                    return done(false);
                }
                IsFFPluginInstaled();
                removeFrom(dialogs, profiles, done);
            });
        });
}
