/*
 * Serves the sandbox's login, file downloads and server list over HTTP, with optional hooks that
 * let tests steer it. A request may first be held by the stall file; its handler then counts it,
 * applies any injected failure, checks the access key where one is needed and only then builds the
 * real answer. Counters, failure modes and the announced version and build are shared between
 * requests under m_mutex. Handlers that fail fill in the response themselves and return early.
 */
#include "sandbox/SandboxService.h"

#include "sandbox/ServerList.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

namespace {

// These names are the keys of m_counts and of the stats JSON. A handler that counts under another
// name would not show up in the stats.
constexpr std::array Counters = { "login", "cert", "ovpn", "vpnclient.key", "vpnclient.crt", "ta.key", "list" };
// The three key files share the group "keys", so one failure setting hits them all, though each
// has its own counter.
constexpr std::array FailureGroups = { "login", "cert", "list", "ovpn", "keys" };

void plain(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void serverError(httplib::Response& res)
{
    res.status = 500;
    res.set_content(
        "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
        "<body><h1>Internal Server Error</h1><p>The server could not complete the request.</p></body></html>\n",
        "text/html; charset=utf-8");
}

void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        // Two bytes are enough because a "%XX" code is at most 255. For E9 the shift gives 3, so
        // the lead byte is C3, and the low six bits, 29, make A9.
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A query value as the client encodes it: "%XX" stands for the character with code XX
// (up to 255), anything else arrives as it is (UTF-8 above 255).
std::optional<std::string> queryText(const std::string& target, const std::string& name)
{
    // Works on the raw target because the usual percent-decoding would turn "%E9" into a single
    // byte, not into the UTF-8 form of character E9.
    const auto query = target.find('?');
    if (query == std::string::npos)
        return std::nullopt;
    std::size_t start = query + 1;
    // Equality is allowed since substr accepts the end position and gives an empty string. After
    // the last parameter, end is the target's size, so start moves one past it and the loop stops.
    while (start <= target.size()) {
        const auto end = std::min(target.find('&', start), target.size());
        const std::string param = target.substr(start, end - start);
        if (param.starts_with(name + "=")) {
            std::string value;
            for (std::size_t i = name.size() + 1; i < param.size(); ++i) {
                // A "%" without two hex digits after it, as in "100%" or "%4", is copied
                // unchanged. A "+" also stays a plus.
                if (param[i] == '%' && i + 2 < param.size() && std::isxdigit(static_cast<unsigned char>(param[i + 1]))
                    && std::isxdigit(static_cast<unsigned char>(param[i + 2]))) {
                    appendUtf8(value, static_cast<unsigned>(std::stoul(param.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    value += param[i];
                }
            }
            // The first match wins, and "u=" gives an empty string, whereas an absent parameter
            // gives nullopt.
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

// The initialisers read m_config because the parameter has been moved from, so m_config must stay
// declared before those members.
SandboxService::SandboxService(ServiceConfig config)
    : m_config(std::move(config))
    , m_dir(m_config.dir)
    , m_envelope(m_config.envelopeKey)
    , m_version(m_config.version)
    , m_build(m_config.build)
{
    for (const char* counter : Counters)
        m_counts[counter] = 0;
    // adminFail looks groups up without adding any, so only the groups entered here can be given a
    // failure.
    for (const char* group : FailureGroups)
        m_failures[group] = Failure::None;
}

// The handlers capture this, so the service must outlive the server's use of them.
void SandboxService::install(httplib::Server& server)
{
    using httplib::Request;
    using httplib::Response;

    if (!m_config.stallFile.empty()) {
        server.set_pre_routing_handler([this](const Request& req, Response& res) {
            return holdWhileStalled(req, res) ? httplib::Server::HandlerResponse::Handled
                                              : httplib::Server::HandlerResponse::Unhandled;
        });
    }

    // The client joins "/pwd_check.php" to a base URL ending in "/", so the real service sees "//".
    server.Get(R"(/svo//?pwd_check\.php)", [this](const Request& req, Response& res) { login(req, res); });

    // Static because the handlers keep references to these entries after install has returned. The
    // final flag decides both whether the access key is checked and whether the content is sealed.
    static constexpr std::array<std::pair<const char*, Download>, 5> downloads = { {
        { R"(/svo/cert\.ppk\.php)", { "cert", "cert", "account.ppk", "application/octet-stream", true } },
        { R"(/svo/ovpn_files\.zip)", { "ovpn", "ovpn", "ovpn_files.zip", "application/zip", false } },
        { R"(/svo/vpnclient\.key\.php)",
          { "vpnclient.key", "keys", "vpnclient.key", "application/octet-stream", true } },
        { R"(/svo/vpnclient\.crt\.php)",
          { "vpnclient.crt", "keys", "vpnclient.crt", "application/octet-stream", true } },
        { R"(/svo/ta\.key\.php)", { "ta.key", "keys", "ta.key", "application/octet-stream", true } },
    } };
    for (const auto& [pattern, what] : downloads)
        server.Get(pattern, [this, &what](const Request& req, Response& res) { download(what, req, res); });
    server.Get(R"(/svo/proxy\.list\.php)", [this](const Request& req, Response& res) { serverList(req, res); });

    // deployment.ini points the web site and help links here; they are not part of the API.
    server.Get(R"(/(help\.php)?)", [](const Request&, Response& res) {
        res.set_content("<!DOCTYPE html>\n<html><head><title>Sandbox</title></head>\n"
                        "<body><h1>Sandbox service</h1><p>Local stand-in; nothing to see here.</p></body></html>\n",
                        "text/html; charset=utf-8");
    });

    // Without the setting the hook paths get no handler at all.
    if (!m_config.adminHooks)
        return;
    server.Get(R"(/_sandbox/fail)", [this](const Request& req, Response& res) { adminFail(req, res); });
    server.Get(R"(/_sandbox/set)", [this](const Request& req, Response& res) { adminSet(req, res); });
    server.Get(R"(/_sandbox/stats)", [this](const Request& req, Response& res) { adminStats(req, res); });
    server.Get(R"(/_sandbox/reset)", [this](const Request& req, Response& res) { adminReset(req, res); });
}

void SandboxService::stop()
{
    // Held requests notice this after their current poll, so within about 100 ms, and are then
    // dropped unanswered.
    m_stopping = true;
}

// Masks the value of "p" so that the target can be shown without the password: "/a?u=x&p=y&v=1"
// becomes "/a?u=x&p=***&v=1". Only that exact name matches, so "pp=1" stays, and a bare "p" also
// becomes "p=***".
std::string SandboxService::redactedTarget(const std::string& target)
{
    const auto query = target.find('?');
    if (query == std::string::npos)
        return target;
    std::string out = target.substr(0, query + 1);
    std::size_t start = query + 1;
    while (true) {
        const auto end = target.find('&', start);
        const std::string param = target.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += param == "p" || param.starts_with("p=") ? "p=***" : param;
        if (end == std::string::npos)
            break;
        out += '&';
        start = end + 1;
    }
    return out;
}

void SandboxService::login(const httplib::Request& req, httplib::Response& res)
{
    // Counting comes first, so requests that get an injected failure or a wrong password still
    // appear in the stats.
    if (countAndInjectFailure("login", "login", res))
        return;
    const auto user = queryText(req.target, "u");
    const auto password = queryText(req.target, "p");
    // An absent parameter is nullopt, which differs from every string, even an empty one.
    const bool valid = user == m_config.user && password == m_config.password;
    std::string version;
    std::string build;
    {
        // Both are copied under one lock, so an adminSet that changes the pair cannot be seen half
        // done.
        std::lock_guard lock(m_mutex);
        version = m_version;
        build = m_build;
    }
    // A wrong password is reported in the body, not through an error status.
    res.set_content("<!DOCTYPE html>\n<html><head><title>Account</title></head>\n<body>\n"
                    "<PasswordValidity>"
                        + std::string(valid ? "valid" : "invalid")
                        + "</PasswordValidity>\n"
                          "<CurrentPortableVersion>"
                        + version
                        + "</CurrentPortableVersion>\n"
                          "<CurrentPortableBuild>"
                        + build + "</CurrentPortableBuild>\n</body></html>\n",
                    "text/html; charset=utf-8");
}

void SandboxService::download(const Download& what, const httplib::Request& req, httplib::Response& res)
{
    // An injected failure comes before the key check, so it also reaches a client with a wrong
    // key.
    if (countAndInjectFailure(what.counter, what.failureGroup, res))
        return;
    if (what.enveloped && !checkAccessKey(req, res))
        return;
    std::string content;
    if (!readFile(what.fileName, content, res))
        return;
    // Sealing draws a new IV each time, so two downloads of the same file differ in their bytes.
    res.set_content(what.enveloped ? m_envelope.seal(content) : content, what.contentType);
}

void SandboxService::serverList(const httplib::Request& req, httplib::Response& res)
{
    if (countAndInjectFailure("list", "list", res))
        return;
    if (!checkAccessKey(req, res))
        return;
    // Only the second list format exists here; a client that forgets to ask for it would misread the real one.
    if (req.get_param_value("v2") != "1") {
        plain(res, 400, "Bad request: only v2=1 lists are served");
        return;
    }
    std::string conf;
    if (!readFile("servers.conf", conf, res))
        return;
    try {
        // Building the whole body before set_content means an exception, such as seal's when it
        // gets no random bytes, leaves no partial list. The reason goes to the log and the client
        // sees only a plain 500.
        res.set_content(m_envelope.seal(serverListText(conf, m_dir)), "application/octet-stream");
    } catch (const std::runtime_error& e) {
        std::cerr << "sandbox: " << e.what() << std::endl;
        serverError(res);
    }
}

void SandboxService::adminFail(const httplib::Request& req, httplib::Response& res)
{
    const std::string what = req.get_param_value("what");
    const std::string mode = req.get_param_value("mode");
    Failure failure;
    if (mode == "none")
        failure = Failure::None;
    else if (mode == "empty")
        failure = Failure::Empty;
    else if (mode == "error")
        failure = Failure::Error;
    else
        return plain(res, 400, "mode must be empty, error or none");
    std::lock_guard lock(m_mutex);
    const auto group = m_failures.find(what);
    if (group == m_failures.end())
        return plain(res, 400, "what must be login, cert, list, ovpn or keys");
    // The mode stays for every later request of the group until it is set to none or reset;
    // serving a failure does not use it up.
    group->second = failure;
    plain(res, 200, "ok");
}

void SandboxService::adminSet(const httplib::Request& req, httplib::Response& res)
{
    if (!req.has_param("version") && !req.has_param("build"))
        return plain(res, 400, "give version and/or build");
    // Checked before anything is stored, so a bad build leaves the version unchanged too.
    if (req.has_param("build") && !isDecimal(req.get_param_value("build")))
        return plain(res, 400, "build must be a decimal number");
    std::lock_guard lock(m_mutex);
    if (req.has_param("version"))
        m_version = req.get_param_value("version");
    if (req.has_param("build"))
        m_build = req.get_param_value("build");
    plain(res, 200, "ok");
}

void SandboxService::adminStats(const httplib::Request&, httplib::Response& res)
{
    std::string json = "{";
    std::lock_guard lock(m_mutex);
    // Each count ends with a comma because the held entry always follows and closes the object.
    for (const char* counter : Counters)
        json += "\"" + std::string(counter) + "\":" + std::to_string(m_counts[counter]) + ",";
    // Not a count: the requests held right now, so that a test can wait until its request is held, or let go.
    json += "\"held\":" + std::to_string(m_held);
    res.set_content(json + "}\n", "application/json");
}

void SandboxService::adminReset(const httplib::Request&, httplib::Response& res)
{
    std::lock_guard lock(m_mutex);
    // m_held is left alone, since each held request takes itself off when it leaves its loop.
    for (auto& [name, count] : m_counts)
        count = 0;
    for (auto& [name, failure] : m_failures)
        failure = Failure::None;
    // Tests that moved the newest release must not leak it into the next test.
    m_version = m_config.version;
    m_build = m_config.build;
    // Nor a stall: it would hold every request of the tests that follow.
    if (!m_config.stallFile.empty())
        writeStallFile("off");
    plain(res, 200, "ok");
}

// Returns true when the request is finished without an answer, and false when it should go on to
// its normal handler.
bool SandboxService::holdWhileStalled(const httplib::Request& req, httplib::Response& res)
{
    // The test hooks keep answering, so that a test can see what is held and reset.
    if ((m_config.adminHooks && req.path.starts_with("/_sandbox/")) || !stalled())
        return false;
    // A request without TLS gives no descriptor here. poll ignores a negative one and just waits
    // out its timeout, so such a request is held as well, but its client's hang-up goes unnoticed.
    const int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : -1;
    ++m_held;
    bool clientLeft = false;
    while (!m_stopping && !clientLeft && stalled()) {
        // Only a hang-up counts: a client may well send more while it waits.
        pollfd peer { fd, POLLRDHUP, 0 };
        // The 100 ms timeout also sets how often the stall file and m_stopping are looked at
        // again. A timeout returns 0 and an interrupted poll -1, and both count as the client
        // still being there.
        clientLeft = poll(&peer, 1, 100) > 0 && peer.revents != 0;
    }
    --m_held;
    // The stall was lifted, so the request is routed as usual; it is counted only now, by its
    // handler.
    if (!m_stopping && !clientLeft)
        return false;
    // cpp-httplib writes an answer once this returns; a closed socket keeps it from the client.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    res.status = Unanswered;
    return true;
}

// Reads the file afresh on each call, so an outside change takes effect without a restart. A
// missing or empty file leaves state empty and means no stall.
bool SandboxService::stalled() const
{
    std::ifstream in(m_config.stallFile);
    std::string state;
    in >> state;
    return state == "on";
}

// The temporary name is fixed, so two calls must not overlap; adminReset holds m_mutex around its
// call.
void SandboxService::writeStallFile(const std::string& state) const
{
    // Written whole and renamed into place, as scripts/sandbox does, so that no reader sees it half written.
    const std::string temporary = m_config.stallFile + ".reset";
    {
        // The inner block closes the stream, and so flushes it, before the rename puts the file in
        // place.
        std::ofstream out(temporary, std::ios::trunc);
        out << state << '\n';
    }
    std::error_code error;
    std::filesystem::rename(temporary, m_config.stallFile, error);
    if (error)
        std::cerr << "sandbox: cannot write " << m_config.stallFile << ": " << error.message() << std::endl;
}

// When this returns true the response is already complete and the caller must return without
// touching it.
bool SandboxService::countAndInjectFailure(const char* counter, const char* failureGroup, httplib::Response& res)
{
    Failure failure;
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[counter];
        // Copied under the lock, so the response below is built without holding it.
        failure = m_failures[failureGroup];
    }
    switch (failure) {
    case Failure::None:
        return false;
    // Looks like a success with no content, unlike Error, which sends status 500 and an HTML page.
    case Failure::Empty:
        res.status = 200;
        res.set_content("", "text/html; charset=utf-8");
        return true;
    case Failure::Error:
        serverError(res);
        return true;
    }
    return false;
}

bool SandboxService::checkAccessKey(const httplib::Request& req, httplib::Response& res) const
{
    // get_param_value gives an empty string for a missing parameter, so has_param is needed to
    // refuse a request without a key even if the configured key is empty.
    if (req.has_param("akey") && req.get_param_value("akey") == m_config.accessKey)
        return true;
    plain(res, 403, "Forbidden: wrong or missing access key");
    return false;
}

// On failure the response is already a 500 and content is untouched, so callers just return. The
// path goes to the log only.
bool SandboxService::readFile(const std::string& name, std::string& content, httplib::Response& res) const
{
    // Binary mode keeps the bytes as they are on disk, which the archive and key files need.
    std::ifstream in(m_dir / name, std::ios::binary);
    if (!in) {
        std::cerr << "sandbox: cannot read " << (m_dir / name).string() << std::endl;
        serverError(res);
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
