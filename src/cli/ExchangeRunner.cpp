#include "ExchangeRunner.h"

#include "CliContext.h"
#include "KeyFiles.h"
#include "OpenVpnFiles.h"
#include "StringTable.h"

ExchangeRunner::ExchangeRunner(CliContext& context)
    : m_context(context)
    , m_comm(context.workingFolder,
             context.deployment.envelopeKey,
             context.clock,
             { [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); },
               [files = OpenVpnFiles(context.workingFolder, context.deployment.envelopeKey)](
                   const CommParams& request,
                   const std::atomic<bool>& stop) { files.Refresh(request, stop); } })
{
}

std::optional<QByteArray> ExchangeRunner::Run(const CommParams& request)
{
    m_serverList.reset();
    if (!m_comm.Start({ this, this }, request)) {
        return std::nullopt;
    }
    m_loop.exec();
    m_comm.Stop();
    return std::move(m_serverList);
}

void ExchangeRunner::OnCommBegins()
{
    m_context.out << "Checking the account with the service..." << Qt::endl;
}

void ExchangeRunner::OnCommEnded(std::optional<QByteArray> serverList, int)
{
    m_serverList = std::move(serverList);
    m_loop.quit();
}

QString ExchangeRunner::FailureText(CServerComm::Status status)
{
    switch (status) {
    case CServerComm::Status::NoLoginAnswer:
        return LoadString(StringId::ConnectionFailed);
    case CServerComm::Status::LoginRefused:
        return LoadString(StringId::CredentialsInvalid);
    case CServerComm::Status::NoServerList:
        return Texts::ListDownloadFailed;
    case CServerComm::Status::KeyDownloadFailed:
        return Texts::CertificateDownloadFailed;
    case CServerComm::Status::Success:
        break;
    }
    return {};
}
