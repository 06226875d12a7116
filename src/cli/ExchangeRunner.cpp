/*
 * Makes the asynchronous service exchange look like a blocking call. Run starts it and waits in a
 * local event loop; OnCommEnded stores the status and the list and quits that loop. Run then hands
 * the list to its caller, while the status stays behind for Status.
 */
#include "cli/ExchangeRunner.h"

#include "app/StringTable.h"
#include "cli/CliContext.h"
#include "openvpn/OpenVpnFiles.h"
#include "tunnel/KeyFiles.h"

ExchangeRunner::ExchangeRunner(CliContext& context)
    : m_context(context)
    , m_exchange(context.workingFolder,
                 context.deployment.envelopeKey,
                 context.clock,
                 { [](const QString& ppk, const QString& key) { ConvertPpkToOpenSsh(ppk, key); },
                   [files = OpenVpnFiles(context.workingFolder, context.deployment.envelopeKey)](
                       const ServiceRequest& request,
                       const std::atomic<bool>& stop) { files.Refresh(request, stop); } })
{
}

std::optional<QByteArray> ExchangeRunner::Run(const ServiceRequest& request)
{
    // Drops what an earlier run left, so a run ended by Interrupt cannot return an old list.
    m_serverList.reset();
    if (!m_exchange.Start({ this, this }, request)) {
        return std::nullopt;
    }
    // Returns after OnCommEnded or after Interrupt. In the second case the exchange may still be
    // working, so it is stopped before the list is read.
    m_loop.exec();
    m_exchange.Stop();
    return std::move(m_serverList);
}

void ExchangeRunner::OnCommBegins()
{
    m_context.out << "Checking the account with the service..." << Qt::endl;
}

void ExchangeRunner::OnCommEnded(ExchangeResult result)
{
    m_status = result.status;
    m_serverList = std::move(result.serverList);
    m_loop.quit();
}

QString ExchangeRunner::FailureText(ServiceExchange::Status status)
{
    switch (status) {
    case ServiceExchange::Status::NoLoginAnswer:
        return LoadString(StringId::ConnectionFailed);
    case ServiceExchange::Status::LoginRefused:
        return LoadString(StringId::CredentialsInvalid);
    case ServiceExchange::Status::NoServerList:
        return Texts::ListDownloadFailed;
    case ServiceExchange::Status::KeyDownloadFailed:
        return Texts::CertificateDownloadFailed;
    case ServiceExchange::Status::Success:
        break;
    }
    return {};
}
