// The sandbox's origin web server on the IPv6 loopback: every answer tells what arrived, so that
// tests see the headers a request carried after the proxies. /bulk?bytes=N sends N bytes.
#include <httplib.h>

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string echo(const httplib::Request& req)
{
    std::string text = req.method + " " + req.target + " " + req.version + "\n";
    for (const auto& [name, value] : req.headers) {
        // cpp-httplib adds these itself; they did not arrive with the request.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        text += name + ": " + value + "\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string host = "::1";
    int port = 0;
    std::string portFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--host")
            host = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--port-file")
            portFile = argv[i + 1];
    }

    httplib::Server server;
    server.set_keep_alive_timeout(2);
    // As long as common web servers wait for a slow reader (the library's own 5 s would end a
    // download that a reader takes in at its own pace).
    server.set_write_timeout(60, 0);
    server.Get("/bulk", [](const httplib::Request& req, httplib::Response& res) {
        const size_t total = std::strtoull(req.get_param_value("bytes").c_str(), nullptr, 10);
        res.set_content_provider(
            total, "application/octet-stream", [](size_t offset, size_t length, httplib::DataSink& sink) {
                static const std::string block(65536, 'x');
                (void)offset;
                return sink.write(block.data(), std::min(length, block.size()));
            });
    });
    server.Get(".*",
               [](const httplib::Request& req, httplib::Response& res) { res.set_content(echo(req), "text/plain"); });

    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        std::cerr << "origin: cannot listen on [" << host << "]:" << port << '\n';
        return 1;
    }
    if (!portFile.empty()) {
        std::ofstream(portFile + ".tmp") << bound << '\n';
        std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    // Signals are taken by a thread of their own, where stopping the server is safe.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([&server, signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        server.stop();
    }).detach();
    server.listen_after_bind();
    return 0;
}
