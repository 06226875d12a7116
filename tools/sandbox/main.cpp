// The sandbox's HTTPS service: a local stand-in for the real one, started by scripts/sandbox.
#include "sandbox/SandboxService.h"
#include "sandbox/ServiceConfig.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

constexpr const char* ListenHost = "127.0.0.1";

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool writePortFile(const std::string& path, int port)
{
    // Readers poll for the file, so it must never be seen half written.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << '\n';
        if (!out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    ServiceConfig config;
    std::string error;
    if (!parseServiceArguments(argc, argv, config, error)) {
        std::cerr << argv[0] << ": " << error << '\n' << serviceUsage(argv[0]);
        return 2;
    }
    if (config.help) {
        std::cout << serviceUsage(argv[0]);
        return 0;
    }

    // Blocked before any thread exists, so only the waiter below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client hanging up mid-answer must not end the service.
    signal(SIGPIPE, SIG_IGN);

    httplib::SSLServer server(config.certFile.c_str(), config.keyFile.c_str());
    if (!server.is_valid()) {
        std::cerr << argv[0] << ": cannot use certificate " << config.certFile << " with key " << config.keyFile
                  << '\n';
        return 1;
    }
    // stop() waits for every worker, and an idle keep-alive connection holds one until this runs out.
    server.set_keep_alive_timeout(2);
    // A request held by the stall switch keeps its worker; with cpp-httplib's 8 a few held requests
    // would leave none for the test hooks.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    SandboxService service(config);
    service.install(server);

    std::mutex logMutex;
    server.set_logger([&logMutex](const httplib::Request& req, const httplib::Response& res) {
        const std::string line =
            timestamp() + " " + req.remote_addr + " " + req.method + " " + SandboxService::redactedTarget(req.target)
            + " " + (res.status == SandboxService::Unanswered ? "unanswered" : std::to_string(res.status)) + " "
            + std::to_string(res.body.size()) + "\n";
        std::lock_guard lock(logMutex);
        std::cerr << line << std::flush;
    });

    int port = config.port;
    if (port == 0)
        port = server.bind_to_any_port(ListenHost);
    else if (!server.bind_to_port(ListenHost, port))
        port = -1;
    if (port <= 0) {
        std::cerr << argv[0] << ": cannot listen on " << ListenHost << ":" << config.port << '\n';
        return 1;
    }
    if (!config.portFile.empty() && !writePortFile(config.portFile, port)) {
        std::cerr << argv[0] << ": cannot write " << config.portFile << '\n';
        return 1;
    }
    std::cerr << timestamp() << " listening on https://" << ListenHost << ":" << port << "/svo/"
              << (config.adminHooks ? " (test hooks on)" : "") << std::endl;

    std::atomic<bool> listening = true;
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        service.stop();
        // stop() is a no-op until the accept loop runs, so a signal that arrives early is repeated.
        while (listening) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool ok = server.listen_after_bind();
    listening = false;
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::cerr << timestamp() << " stopped" << std::endl;
    return ok ? 0 : 1;
}
