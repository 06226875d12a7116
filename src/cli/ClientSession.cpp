#include "ClientSession.h"

#include "CLocalProxy.h"
#include "CliContext.h"
#include "SshConnection.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>

ClientSession::ClientSession(CliContext& context)
    : m_views(context.out)
    , m_ui(context.err)
    , m_frame(m_views, m_timers, m_ui)
{
    CSVODoc::Parts parts;
    parts.tunnel = std::make_unique<SshConnection>(context.workingFolder);
    parts.localProxy = std::make_unique<CLocalProxy>(
        context.processes,
        context.programFolder,
        context.workingFolder,
        [this](const QString& text, const QString& caption) { m_ui.ShowError(text, caption); });
    m_document = std::make_unique<CSVODoc>(*context.settings,
                                           m_frame,
                                           m_ui,
                                           QDir(context.workingFolder).filePath(QStringLiteral("sshhostkeys")),
                                           std::move(parts));
    m_frame.Attach(*m_document);
}

ClientSession::~ClientSession() = default;

void ClientSession::RunUntilTerminated()
{
    TerminationSignals termination;
    QObject::connect(
        &termination, &TerminationSignals::Received, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    m_document->StopWorkers();
    if (m_document->IsConnected() || m_document->IsBusy()) {
        m_document->disconnect(false);
    }
}
