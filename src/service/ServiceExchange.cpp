/*
 * Runs one exchange on the worker thread: login answer, account key, OpenVPN files, server list. A
 * failure in any step but the OpenVPN refresh ends the run. Run leaves through finish, which posts
 * one OnCommEnded, or nothing once a stop was requested. The key and the list both arrive
 * enveloped and are opened with m_envelopeKey. m_lastKeyDownload outlives a run, so a later
 * exchange by the same object can skip the key download.
 */
#include "service/ServiceExchange.h"

#include "app/KeyFolder.h"
#include "app/Log.h"
#include "platform/IClock.h"
#include "service/HttpClient.h"
#include "service/PayloadEnvelope.h"
#include "service/PwdCheckResult.h"

#include <QDir>
#include <QSaveFile>

ServiceExchange::ServiceExchange(QString workingFolder, QByteArray envelopeKey, const IClock& clock, Steps steps)
    : m_workingFolder(std::move(workingFolder))
    , m_envelopeKey(std::move(envelopeKey))
    , m_clock(clock)
    , m_steps(std::move(steps))
{
}

ServiceExchange::~ServiceExchange()
{
    // The worker calls Run on this object, so it has to end before the members go.
    Stop();
}

bool ServiceExchange::Start(MessageTarget<IServiceExchangeListener> window, ServiceRequest request)
{
    return m_worker.Start(window, std::move(request));
}

void ServiceExchange::Stop()
{
    m_worker.Stop();
}

void ServiceExchange::finish(Status status, NewestVersion newest, std::optional<QByteArray> serverList)
{
    // Stopped by its owner (the window closing): what failed for that reason is no failure to report.
    if (m_worker.StopRequested().load()) {
        return;
    }
    const bool success = status == Status::Success;
    m_worker.Window().Post(&IServiceExchangeListener::OnCommEnded,
                           ExchangeResult { status, std::move(serverList), std::move(newest) });
    // After a failure the mark stays until the controller has taken the result over.
    if (success) {
        m_worker.Done();
    }
}

void ServiceExchange::Run(const ServiceRequest& request)
{
    HttpClient client(
        request.proxy, request.proxyUser, request.proxyPassword, request.caBundle, &m_worker.StopRequested());
    m_worker.Window().Post(&IServiceExchangeListener::OnCommBegins);

    const QByteArray answer = client.GetText((request.baseUrl + request.path).toUtf8());
    if (answer.isEmpty()) {
        return finish(Status::NoLoginAnswer);
    }
    const PwdCheckResult login = ParsePwdCheckResponse(answer);
    if (!login.valid) {
        return finish(Status::LoginRefused);
    }
    // From here on a failure still carries the newest version to the window; the two earlier ones
    // carry an empty record.
    const NewestVersion newest { login.version, login.build };

    if (!DownloadCertificate(request.baseUrl + QStringLiteral("cert.ppk.php?akey=") + request.accessKey, request)) {
        LogInfo(QStringLiteral("Certificate download"));
        return finish(Status::KeyDownloadFailed, newest);
    }

    if (m_steps.refreshOpenVpn) {
        m_steps.refreshOpenVpn(request, m_worker.StopRequested());
    }

    const auto list =
        client.GetBinary(request.baseUrl + QStringLiteral("proxy.list.php?v2=1&akey=") + request.accessKey);
    // A failed download, an empty body and a list that cannot be deciphered all end as
    // NoServerList.
    if (list && !list->isEmpty()) {
        if (auto plain = DecipherPayload(*list, m_envelopeKey)) {
            return finish(Status::Success, newest, std::move(plain));
        }
    }
    finish(Status::NoServerList, newest);
}

bool ServiceExchange::DownloadCertificate(const QString& url, const ServiceRequest& request)
{
    // The limit is 43,200,000 ms, twelve hours: a key stored at tick 1,000 is reused up to tick
    // 43,200,999.
    if (m_lastKeyDownload && m_clock.TickCount() - *m_lastKeyDownload < KeyReuseMilliseconds) {
        return true;
    }
    const auto payload =
        HttpClient(request.proxy, request.proxyUser, request.proxyPassword, request.caBundle, &m_worker.StopRequested())
            .GetBinary(url);
    if (!payload || payload->isEmpty()) {
        return false;
    }
    const auto key = DecipherPayload(*payload, m_envelopeKey);
    if (!key) {
        return false;
    }
    const QDir folder(KeyFolder::Path(m_workingFolder));
    if (!QDir().mkpath(folder.path())) {
        return false;
    }
    const QString ppkFile = folder.filePath(QString::fromUtf16(KeyFolder::AccountPpk));
    // QSaveFile replaces the target only at commit, so a failure before that leaves an earlier key
    // file as it was. The permissions are narrowed before the first byte of the key is written.
    QSaveFile file(ppkFile);
    // The account's private key.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(*key) != key->size() || !file.commit()) {
        return false;
    }
    // Runs after the commit, since the conversion reads the finished file by its path.
    if (m_steps.convertKey) {
        m_steps.convertKey(ppkFile, folder.filePath(QString::fromUtf16(KeyFolder::AccountKey)));
    }
    // Set only after the key was stored, so a failed download is tried again by the next exchange.
    m_lastKeyDownload = m_clock.TickCount();
    return true;
}
