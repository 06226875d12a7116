#include "service/HttpClient.h"

#include "app/ControlCharacters.h"
#include "app/Log.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>

namespace {

struct Answer {
    QByteArray& text;
    qsizetype limit;
};

size_t appendAnswer(char* data, size_t size, size_t count, void* sink)
{
    auto* answer = static_cast<Answer*>(sink);
    const auto bytes = static_cast<qsizetype>(size * count);
    // A peer that sends more than any answer of the service holds is stopped before memory runs out.
    if (answer->text.size() + bytes > answer->limit) {
        return 0;
    }
    answer->text.append(data, bytes);
    return size * count;
}

// How often a running transfer looks at its abort flag.
constexpr int AbortPollMs = 100;

// Adds the deployment's authorities to those libcurl loaded, instead of replacing them.
CURLcode trustExtraBundle(CURL*, void* sslContext, void* bundlePath)
{
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    return X509_STORE_load_file(store, static_cast<const char*>(bundlePath)) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

} // namespace

HttpClient::HttpClient(QString proxy,
                       QString proxyUser,
                       QString proxyPassword,
                       QString caBundle,
                       const std::atomic<bool>* abort,
                       RequestLimits limits)
    : m_proxy(std::move(proxy))
    , m_proxyUser(std::move(proxyUser))
    , m_proxyPassword(std::move(proxyPassword))
    , m_caBundle(std::move(caBundle))
    , m_abort(abort)
    , m_limits(limits)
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
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!curl || !multi) {
        LogError(QStringLiteral("HttpClient curl_easy_init failed"));
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray proxy = m_proxy.toUtf8();
    const QByteArray proxyUser = m_proxyUser.toUtf8();
    const QByteArray proxyPassword = m_proxyPassword.toUtf8();
    const QByteArray bundle = m_caBundle.toUtf8();
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_HEADER, withHeader ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // A redirect never leaves HTTPS: the login request carries the password in its query.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_limits.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, m_limits.lowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.isEmpty() ? nullptr : proxy.constData());
    if (!proxy.isEmpty()) {
        // Apart: as one "user:password" curl would split a user name that holds a colon.
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendAnswer);
    Answer sink { answer, m_limits.maxBytes };
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!bundle.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, trustExtraBundle);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, bundle.constData());
    }
    // Signals cannot be used for time-outs on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);

    // Driven here rather than by curl_easy_perform, so that an abort is seen within a poll's time.
    curl_multi_add_handle(multi.get(), handle);
    CURLcode result = CURLE_OK;
    for (int running = 1; running > 0;) {
        if (m_abort && m_abort->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running > 0) {
            curl_multi_poll(multi.get(), nullptr, 0, AbortPollMs, nullptr);
        }
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi.get(), handle);
    if (result != CURLE_OK) {
        // The text may quote what the server sent, such as a certificate's names.
        LogError(QStringLiteral("HttpClient %1")
                     .arg(EscapeControlCharacters(
                         QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result)))));
        return false;
    }
    return true;
}
