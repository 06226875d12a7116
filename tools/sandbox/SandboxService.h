#pragma once

#include "sandbox/Envelope.h"
#include "sandbox/ServiceConfig.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

/**
 * The service's endpoints below /svo/ and, when enabled, the test hooks below /_sandbox/.
 * Files are read from the directory on every request, so a test may replace them while it runs.
 */
class SandboxService final
{
public:
    explicit SandboxService(ServiceConfig config);

    void install(httplib::Server& server);

    /** Lets go of every held request unanswered, so that the server's workers can end. */
    void stop();

    /** The status a request held by the stall switch is logged with: nothing reached its client. */
    static constexpr int Unanswered = 444;

    /** The request target with the value of every p= parameter hidden, for logs. */
    static std::string redactedTarget(const std::string& target);

private:
    enum class Failure { None, Empty, Error };

    struct Download {
        const char* counter;
        const char* failureGroup;
        const char* fileName;
        const char* contentType;
        bool enveloped;
    };

    void login(const httplib::Request& req, httplib::Response& res);
    void download(const Download& what, const httplib::Request& req, httplib::Response& res);
    void serverList(const httplib::Request& req, httplib::Response& res);

    void adminFail(const httplib::Request& req, httplib::Response& res);
    void adminSet(const httplib::Request& req, httplib::Response& res);
    void adminStats(const httplib::Request& req, httplib::Response& res);
    void adminReset(const httplib::Request& req, httplib::Response& res);

    /** Counts a request; true when an injected failure has already answered it. */
    /** Holds a request while the stall file says "on"; true when it must go unanswered. */
    bool holdWhileStalled(const httplib::Request& req, httplib::Response& res);
    bool stalled() const;
    void writeStallFile(const std::string& state) const;

    bool countAndInjectFailure(const char* counter, const char* failureGroup, httplib::Response& res);
    bool checkAccessKey(const httplib::Request& req, httplib::Response& res) const;
    bool readFile(const std::string& name, std::string& content, httplib::Response& res) const;

    const ServiceConfig m_config;
    const std::filesystem::path m_dir;
    const Envelope m_envelope;

    std::mutex m_mutex;
    std::map<std::string, unsigned long> m_counts;
    std::map<std::string, Failure> m_failures;
    std::string m_version;
    std::string m_build;

    std::atomic<bool> m_stopping = false;
    std::atomic<unsigned> m_held = 0;
};
