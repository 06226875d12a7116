#include "service/HttpClient.h"

#include "app/Log.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>

namespace {

size_t appendAnswer(char* data, size_t size, size_t count, void* answer)
{
    if (answer) {
        static_cast<QByteArray*>(answer)->append(data, static_cast<qsizetype>(size * count));
    }
    return size * count;
}

int checkAbort(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return abort && static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

// Adds the deployment's authorities to those libcurl loaded, instead of replacing them.
CURLcode trustExtraBundle(CURL*, void* sslContext, void* bundlePath)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    return X509_STORE_load_file(store, static_cast<const char*>(bundlePath)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

} // namespace

HttpClient::HttpClient(QString proxy, QString proxyCredentials, QString caBundle, const std::atomic<bool>* abort)
    : m_proxy(std::move(proxy))
    , m_proxyCredentials(std::move(proxyCredentials))
    , m_caBundle(std::move(caBundle))
    , m_abort(abort)
{
    // libcurl's global set-up is not thread-safe; workers create clients concurrently.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray HttpClient::GetText(const QByteArray& url)
{
    QByteArray answer;
    return perform(url, true, answer) ? answer : QByteArray();
}

std::optional<QByteArray> HttpClient::GetBinary(const QString& url)
{
    QByteArray answer;
    if (!perform(url.toUtf8(), false, answer)) {
        return std::nullopt;
    }
    return answer;
}

bool HttpClient::perform(const QByteArray& url, bool withHeader, QByteArray& answer)
{
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        LogError(QStringLiteral("HttpClient curl_easy_init failed"));
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray proxy = m_proxy.toUtf8();
    const QByteArray credentials = m_proxyCredentials.toUtf8();
    const QByteArray bundle = m_caBundle.toUtf8();
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_HEADER, withHeader ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.isEmpty() ? nullptr : proxy.constData());
    if (!proxy.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, credentials.constData());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendAnswer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!bundle.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, trustExtraBundle);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, bundle.constData());
    }
    // Signals cannot be used for time-outs on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(m_abort));

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        LogError(QStringLiteral("HttpClient %1")
                     .arg(QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result))));
        return false;
    }
    return true;
}
