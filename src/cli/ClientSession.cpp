#include "cli/ClientSession.h"

#include "cli/CliContext.h"
#include "openvpn/OpenVpnFiles.h"
#include "platform/linux/LinuxIcmpEcho.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "platform/linux/TerminationSignals.h"
#include "proxy/BrowserProxy.h"
#include "proxy/LocalProxy.h"
#include "proxy/NoFirefoxExtension.h"
#include "service/KeyFolder.h"
#include "service/ServiceExchange.h"
#include "service/UpdateCheck.h"
#include "tunnel/KeyFiles.h"
#include "tunnel/SshConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

ClientSession::ClientSession(CliContext& context, const Options& options)
    : m_views(context.out, [this] { return m_controller ? m_controller->Servers().GetCount() : 0; })
    , m_ui(context.err, { context.deployment.baseUrl, context.deployment.accessKey, context.deployment.caBundle })
    , m_windowLogic(m_views, m_timers, m_ui)
{
    if (options.credentials) {
        m_ui.OfferCredentials(
            { options.credentials->first, options.credentials->second, context.settings->GetInternalProxy() });
    }
    // Before anything else: settings a crashed run left pointing at the local proxy go back.
    auto browsers = std::make_unique<BrowserProxy>(
        std::make_unique<LinuxSystemProxy>(), context.workingFolder, std::make_unique<NoFirefoxExtension>());
    browsers->RestoreAfterCrash();

    const QString workingFolder = context.workingFolder;
    const QByteArray envelopeKey = context.deployment.envelopeKey;
    ConnectionController::Parts parts;
    parts.tunnel = std::make_unique<SshConnection>(workingFolder);
    parts.localProxy = std::make_unique<LocalProxy>(
        context.processes, context.programFolder, workingFolder, [this](const QString& text, const QString& caption) {
            m_ui.ShowError(text, caption, {});
        });
    if (options.redirectBrowsers) {
        parts.browsers = std::move(browsers);
    }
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
    parts.ping = std::make_unique<PingPass>([] { return std::make_unique<LinuxIcmpEcho>(); });
    m_controller = std::make_unique<ConnectionController>(*context.settings,
                                                          m_windowLogic,
                                                          m_ui,
                                                          context.clock,
                                                          context.urlOpener,
                                                          KeyFolder::Path(workingFolder),
                                                          ConnectionController::Site { context.deployment.baseUrl,
                                                                                       context.deployment.accessKey,
                                                                                       context.deployment.caBundle,
                                                                                       context.deployment.webSite,
                                                                                       context.deployment.helpUrl },
                                                          std::move(parts));
    m_windowLogic.Attach(*m_controller);
}

ClientSession::~ClientSession() = default;

int ClientSession::Run()
{
    TerminationSignals termination;
    QObject::connect(
        &termination, &TerminationSignals::Received, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    // Inside the event loop, so that closing at once (a refused login) ends it.
    QTimer::singleShot(0, &m_windowLogic, [this] { m_windowLogic.Start(); });
    const int exitCode = QCoreApplication::exec();

    m_controller->StopWorkers();
    if (m_controller->IsConnected() || m_controller->IsBusy()) {
        m_controller->Disconnect(false);
    }
    return exitCode;
}
