/*
 * Builds what the connection controller runs on out of an already opened ProgramContext, whose
 * folders, deployment keys, port and elevation command are read here. The first step with an
 * effect gives back browser settings left over from a crash; the tunnel, local proxy, service
 * exchange, update check, ping pass and OpenVPN launch are put together after it. One Firefox
 * installer object is shared between the browser redirection and the returned parts, so both see
 * the same installation state. The settings are not touched, so LoadSettings need not have run for
 * this code.
 */
#include "frontend/ClientParts.h"

#include "app/StringTable.h"
#include "firefox/channel/ChannelFolder.h"
#include "frontend/ProgramContext.h"
#include "latency/PingPass.h"
#include "openvpn/OpenVpnFiles.h"
#include "openvpn/OpenVpnLauncher.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "platform/linux/LinuxTcpProbe.h"
#include "proxy/BrowserProxy.h"
#include "firefox/client/FirefoxProxy.h"
#include "service/ServiceExchange.h"
#include "service/UpdateCheck.h"
#include "tunnel/KeyFiles.h"
#include "tunnel/SshConnection.h"

ConnectionController::Parts
ClientParts::Make(ProgramContext& context, LocalProxy::FileErrorHandler showText, bool redirectBrowsers)
{
    // Firefox's target in the browsers speaks to the extension only while the installer has found it
    // installed (at start, install and removal), and sends a command only to a Firefox that runs.
    std::shared_ptr<FirefoxExtensionInstaller> firefoxExtension = FirefoxExtension(context);
    // The callbacks hold their own copies of the installer pointer and of showText. The copy of
    // showText has to be taken here, because the handler itself is moved into the local proxy
    // further down.
    auto firefox = std::make_unique<FirefoxProxy>(
        [firefoxExtension] { return firefoxExtension->IsInstalled(); },
        [firefoxExtension] { return firefoxExtension->IsFirefoxRunning(); },
        [showText](const QString& text) { showText(text, LoadString(StringId::FirefoxErrorCaption)); },
        ChannelFolder::Path());
    // Before anything else: settings a crashed run left pointing at the local proxy go back.
    auto browsers = std::make_unique<BrowserProxy>(std::make_unique<LinuxSystemProxy>(),
                                                   context.workingFolder,
                                                   std::move(firefox),
                                                   ILocalProxy::ListenAddress(context.localProxyPort));
    browsers->RestoreAfterCrash();

    // Local copies, so that the closures below capture values and don't depend on the context for
    // them.
    const QString workingFolder = context.workingFolder;
    const QByteArray envelopeKey = context.deployment.envelopeKey;
    ConnectionController::Parts parts;
    parts.tunnel = std::make_unique<SshConnection>(workingFolder);
    // Gives a separate connection over the same working folder on each call, apart from the one in
    // parts.tunnel.
    parts.makeTunnel = [workingFolder] { return std::make_unique<SshConnection>(workingFolder); };
    parts.localProxy = std::make_unique<LocalProxy>(
        context.processes, context.programFolder, workingFolder, std::move(showText), context.localProxyPort);
    // Without redirection parts.browsers stays null, and the object made above is destroyed on
    // return, having served only for the restore.
    if (redirectBrowsers) {
        parts.browsers = std::move(browsers);
    }
    // The exchange gets two steps as functions: converting a key file and refreshing the OpenVPN
    // files. The second owns its OpenVpnFiles, which therefore lives as long as the step does.
    parts.exchange = std::make_unique<ServiceExchange>(
        workingFolder,
        envelopeKey,
        context.clock,
        ServiceExchange::Steps { [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); },
                                 [files = OpenVpnFiles(workingFolder, envelopeKey)](const ServiceRequest& request,
                                                                                    const std::atomic<bool>& stop) {
                                     files.Refresh(request, stop);
                                 } });
    parts.updateCheck = std::make_unique<UpdateCheck>();
    parts.ping = std::make_unique<PingPass>([] { return std::make_unique<LinuxIcmpEcho>(); },
                                            [] { return std::make_unique<LinuxTcpProbe>(); });
    const OpenVpnLauncher openVpn(workingFolder, {}, OpenVpnLauncher::FindOpenVpn(), context.openVpnElevation);
    // The closure keeps a copy of the launcher, since openVpn is gone once Make returns. The
    // caller gets the text that Launch wrote, or an empty string when it wrote none.
    parts.launchOpenVpn = [launcher = openVpn] {
        QString refusal;
        launcher.Launch(&refusal);
        return refusal;
    };
    parts.firefoxExtension = std::move(firefoxExtension);
    return parts;
}

std::shared_ptr<FirefoxExtensionInstaller> ClientParts::FirefoxExtension(ProgramContext& context)
{
    return std::make_shared<FirefoxExtensionInstaller>(
        FirefoxProfileLocator(FirefoxProfileLocator::Environment::OfProcess()),
        context.processes,
        FirefoxExtensionFiles::Locate(context.programFolder));
}

ConnectionController::Site ClientParts::SiteOf(const ProgramContext& context)
{
    const DeploymentConfig& deployment = context.deployment;
    // Named, so that no two of the addresses can change places.
    return { .baseUrl = deployment.baseUrl,
             .accessKey = deployment.accessKey,
             .caBundle = deployment.caBundle,
             .webSite = deployment.webSite,
             .helpUrl = deployment.helpUrl,
             .updateUrl = deployment.updateUrl };
}
