#include "service/UpdateCheck.h"

#include "service/HttpClient.h"
#include "service/PwdCheckResult.h"

void UpdateCheck::Run(const ServiceRequest& request)
{
    HttpClient client(request.proxy, request.proxyAuth, request.caBundle, &m_worker.StopRequested());
    m_worker.Window().Post(&IUpdateCheckListener::OnCommBegins);
    m_failed = false;
    const QByteArray answer = client.GetText((request.baseUrl + request.path).toUtf8());
    if (answer.isEmpty()) {
        // Nothing is posted: a check without an answer must not look like an exchange's result.
        m_failed = true;
        return;
    }
    const PwdCheckResult result = ParsePwdCheckResponse(answer);
    m_worker.SetNewestVersion(result.version, result.build);
    m_worker.Window().Post(&IUpdateCheckListener::OnUpdateAnswer);
    m_worker.Done();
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
