/*
 * Fetches the login answer on the worker thread and posts the version and build found in it; the
 * login's validity is not looked at. IsUpdateAvailable is the separate comparison of such an
 * answer with the program's own version.
 */
#include "service/UpdateCheck.h"

#include "app/IntegerText.h"
#include "service/HttpClient.h"
#include "service/PwdCheckResult.h"

#include <QStringList>

#include <algorithm>

void UpdateCheck::Run(const ServiceRequest& request)
{
    HttpClient client(
        request.proxy, request.proxyUser, request.proxyPassword, request.caBundle, &m_worker.StopRequested());
    m_worker.Window().Post(&IUpdateCheckListener::OnUpdateCheckBegins);
    m_failed = false;
    const QByteArray answer = client.GetText((request.baseUrl + request.path).toUtf8());
    if (answer.isEmpty()) {
        m_failed = true;
        // A stop also ends the request without an answer; the failure is then recorded but not
        // posted.
        if (!m_worker.StopRequested().load()) {
            m_worker.Window().Post(&IUpdateCheckListener::OnUpdateCheckFailed);
        }
        return;
    }
    const PwdCheckResult result = ParsePwdCheckResponse(answer);
    // Called only when an answer came, and before the post.
    m_worker.Done();
    m_worker.Window().Post(&IUpdateCheckListener::OnUpdateAnswer, NewestVersion { result.version, result.build });
}

namespace {

// Gives what follows the leading digits, "rc2" for "10rc2". The view points into part, which must
// outlive it.
QStringView suffixOf(const QString& part)
{
    qsizetype digits = 0;
    while (digits < part.size() && part[digits].isDigit()) {
        ++digits;
    }
    return QStringView(part).mid(digits);
}

// One dotted part: its number first, so that 10 comes after 9; then what follows the number,
// so that "1a" comes after "1".
int compareParts(const QString& a, const QString& b)
{
    const int32_t numberA = LeadingInt(a);
    const int32_t numberB = LeadingInt(b);
    if (numberA != numberB) {
        return numberA < numberB ? -1 : 1;
    }
    return suffixOf(a).compare(suffixOf(b), Qt::CaseSensitive);
}

} // namespace

bool IsUpdateAvailable(const QString& ownVersion, int32_t ownBuild, const QString& newestVersion, int32_t newestBuild)
{
    // No version at all is an answer without the marker, not a version 0.
    if (newestVersion.isEmpty()) {
        return false;
    }
    const QStringList own = ownVersion.split(QLatin1Char('.'));
    const QStringList newest = newestVersion.split(QLatin1Char('.'));
    // A missing part counts as 0: 1.5 is 1.5.0.
    for (qsizetype i = 0; i < std::max(own.size(), newest.size()); ++i) {
        // For 1.10 against 1.9 the first parts tie, then 10 against 9 gives 1: an update. The
        // first difference decides.
        const int order = compareParts(newest.value(i, QStringLiteral("0")), own.value(i, QStringLiteral("0")));
        if (order != 0) {
            return order > 0;
        }
    }
    return newestBuild > ownBuild;
}
