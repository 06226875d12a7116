#include "ClientSession.h"

#include "CLocalProxy.h"
#include "CProxySettings.h"
#include "CServerComm.h"
#include "CUpdateCheck.h"
#include "CliContext.h"
#include "KeyFiles.h"
#include "LinuxIcmpEcho.h"
#include "LinuxSystemProxy.h"
#include "NoFirefoxExtension.h"
#include "OpenVpnFiles.h"
#include "SshConnection.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

ClientSession::ClientSession(CliContext& context, const Options& options)
    : m_views(context.out, [this] { return m_document ? m_document->Servers().GetCount() : 0; })
    , m_ui(context.err, { context.deployment.baseUrl, context.deployment.accessKey, context.deployment.caBundle })
    , m_frame(m_views, m_timers, m_ui)
{
    if (options.credentials) {
        m_ui.OfferCredentials(
            { options.credentials->first, options.credentials->second, context.settings->GetInternalProxy() });
    }
    // Before anything else: settings a crashed run left pointing at the local proxy go back.
    auto browsers = std::make_unique<CProxySettings>(
        std::make_unique<LinuxSystemProxy>(), context.workingFolder, std::make_unique<NoFirefoxExtension>());
    browsers->RestoreAfterCrash();

    const QString workingFolder = context.workingFolder;
    const QByteArray envelopeKey = context.deployment.envelopeKey;
    CSVODoc::Parts parts;
    parts.tunnel = std::make_unique<SshConnection>(workingFolder);
    parts.localProxy = std::make_unique<CLocalProxy>(
        context.processes, context.programFolder, workingFolder, [this](const QString& text, const QString& caption) {
            m_ui.ShowError(text, caption, {});
        });
    if (options.redirectBrowsers) {
        parts.browsers = std::move(browsers);
    }
    parts.comm = std::make_unique<CServerComm>(
        workingFolder,
        envelopeKey,
        context.clock,
        CServerComm::Steps { [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); },
                             [files = OpenVpnFiles(workingFolder, envelopeKey)](const CommParams& request,
                                                                                const std::atomic<bool>& stop) {
                                 files.Refresh(request, stop);
                             } });
    parts.updateCheck = std::make_unique<CUpdateCheck>();
    parts.ping = std::make_unique<CResponseMeasurement>([] { return std::make_unique<LinuxIcmpEcho>(); });
    m_document = std::make_unique<CSVODoc>(*context.settings,
                                           m_frame,
                                           m_ui,
                                           context.clock,
                                           context.urlOpener,
                                           QDir(workingFolder).filePath(QStringLiteral("sshhostkeys")),
                                           CSVODoc::Site { context.deployment.baseUrl,
                                                           context.deployment.accessKey,
                                                           context.deployment.caBundle,
                                                           context.deployment.webSite },
                                           std::move(parts));
    m_frame.Attach(*m_document);
}

ClientSession::~ClientSession() = default;

int ClientSession::Run()
{
    TerminationSignals termination;
    QObject::connect(
        &termination, &TerminationSignals::Received, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    // Inside the event loop, so that closing at once (a refused login) ends it.
    QTimer::singleShot(0, &m_frame, [this] { m_frame.Start(); });
    const int exitCode = QCoreApplication::exec();

    m_document->StopWorkers();
    if (m_document->IsConnected() || m_document->IsBusy()) {
        m_document->disconnect(false);
    }
    return exitCode;
}
