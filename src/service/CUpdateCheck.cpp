/*
 * Asks the service for the newest version on a worker thread. Start stores the request and
 * launches Run, which fetches the answer, puts version and build into m_request and only then
 * posts OnUpdateAnswer, so the receiver finds them through Request. m_requestLock guards
 * m_request, which both threads use.
 */
#include "CUpdateCheck.h"

#include "HttpClient.h"
#include "PwdCheckResult.h"

CUpdateCheck::~CUpdateCheck()
{
    // Raised first because Stop only waits; this is the flag that HttpClient was given.
    m_stop = true;
    Stop();
}

bool CUpdateCheck::Start(MessageTarget<IUpdateCheckListener> window, CommParams request)
{
    if (m_running.load()) {
        return false;
    }
    // A worker that has cleared m_running may not have ended yet.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_window = window;
    {
        std::lock_guard guard(m_requestLock);
        m_request = std::move(request);
    }
    m_stop = false;
    // Set before the thread starts, or it could overwrite the false that a quick Run leaves.
    m_running = true;
    m_worker = std::jthread([this] { Run(); });
    return true;
}

void CUpdateCheck::Stop()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_running = false;
}

CommParams CUpdateCheck::Request() const
{
    std::lock_guard guard(m_requestLock);
    return m_request;
}

void CUpdateCheck::Run()
{
    const CommParams request = Request();
    HttpClient client(request.proxy, request.proxyAuth, request.caBundle, &m_stop);
    m_window.Post(&IUpdateCheckListener::OnCommBegins);
    m_failed = false;
    const QByteArray answer = client.GetText((request.baseUrl + request.path).toUtf8());
    if (answer.isEmpty()) {
        // Nothing is posted: a check without an answer must not look like an exchange's result.
        m_failed = true;
        return;
    }
    const PwdCheckResult result = ParsePwdCheckResponse(answer);
    {
        std::lock_guard guard(m_requestLock);
        m_request.version = result.version;
        m_request.build = result.build;
    }
    m_window.Post(&IUpdateCheckListener::OnUpdateAnswer);
    m_running = false;
}

namespace {

// The text before the first ".", or empty when there is none.
QString head(const QString& text)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : text.left(dot);
}

} // namespace

bool IsUpdateAvailable(const QString& ownVersion, int32_t ownBuild, const QString& newestVersion, int32_t newestBuild)
{
    QString own = ownVersion;
    QString newest = newestVersion;
    for (;;) {
        const int order = QString::compare(head(newest), head(own), Qt::CaseSensitive);
        if (order > 0) {
            return true;
        }
        if (order < 0) {
            return false;
        }
        if (own.indexOf(QLatin1Char('.')) <= 0 || newest.indexOf(QLatin1Char('.')) <= 0) {
            break;
        }
        own = own.mid(own.indexOf(QLatin1Char('.')) + 1);
        newest = newest.mid(newest.indexOf(QLatin1Char('.')) + 1);
    }
    return QString::compare(own, newest, Qt::CaseSensitive) < 0 || newestBuild > ownBuild;
}
