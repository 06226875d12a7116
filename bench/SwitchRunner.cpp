// Changes server again and again under traffic through the client's local proxy, with the real
// controller, tunnels and Privoxy against the sandbox, and counts the requests that failed.
//
//   svo-bench-switch-runner MODE CHANGES RATE
//
// MODE is "make" (the client's change of server: the new tunnel beside the old one) or "break"
// (the old tunnel ended first, then a connect to the next server, as a change was made before).
// RATE small requests a second go to the sandbox's origin all along, and one download runs across
// every change. The sandbox is the one SVO_SANDBOX_DIR names; the local proxy listens on 8318; the
// client's log goes to the file SVO_SWITCH_LOG names, if any.
// Prints a line per change ("change N SERVER ms MS failed K"), then "requests TOTAL failed F" and
// "download RECEIVED of SIZE".
#include "app/Log.h"
#include "app/SettingsManager.h"
#include "control/ConnectionController.h"
#include "control/MainWindowLogic.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/FakeTimers.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/RecordingViews.h"
#include "fakes/ScriptedUserInterface.h"
#include "platform/linux/LinuxProcesses.h"
#include "proxy/LocalProxy.h"
#include "support/ProxiedRequest.h"
#include "support/SandboxAccount.h"
#include "support/WaitUntil.h"
#include "tunnel/SshConnection.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint16_t ProxyPort = 8318;
constexpr int Workers = 8;
// The download is read this slowly while servers change, so that it runs across all of them.
constexpr int64_t DownloadBytesPerSecond = 512 * 1024;
constexpr int64_t DownloadSize = 256 * 1024 * 1024;
// Steady traffic between two changes.
constexpr auto Gap = 1000ms;

/** The body's length of a GET through the local proxy, or -1 when it failed; blocking. */
int64_t get(const QByteArray& url, const std::function<void(qint64)>& paced = {})
{
    ProxiedRequest request(ProxyPort, url);
    if (!request.ReadHead().startsWith("HTTP/1.1 200")) {
        return -1;
    }
    const qint64 body = request.ReadBody(paced);
    return request.Error().isEmpty() ? body : -1;
}

/** Small requests at a steady rate on a few threads; each remembers when it began and how it ended. */
class RequestStream
{
public:
    struct Request {
        Clock::time_point began;
        bool answered;
    };

    RequestStream(QByteArray url, int perSecond)
        : m_start(Clock::now())
    {
        const auto interval = std::chrono::microseconds(1000000 / perSecond);
        for (int worker = 0; worker < Workers; ++worker) {
            m_workers.emplace_back([this, url, interval, worker](const std::stop_token& stop) {
                for (int64_t slot = worker; !stop.stop_requested(); slot += Workers) {
                    std::this_thread::sleep_until(m_start + interval * slot);
                    const auto began = Clock::now();
                    const bool answered = get(url) > 0;
                    std::lock_guard guard(m_lock);
                    m_requests.push_back({ began, answered });
                }
            });
        }
    }

    std::vector<Request> Stop()
    {
        for (auto& worker : m_workers) {
            worker.request_stop();
        }
        m_workers.clear();
        return m_requests;
    }

private:
    const Clock::time_point m_start;
    std::mutex m_lock;
    std::vector<Request> m_requests;
    std::vector<std::jthread> m_workers;
};

struct Change {
    QString server;
    Clock::time_point began;
    std::chrono::milliseconds took;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool makeBeforeBreak = arguments.value(1) == QLatin1String("make");
    const int changes = arguments.value(2).toInt();
    const int rate = arguments.value(3).toInt();
    if (arguments.size() != 4 || (!makeBeforeBreak && arguments.value(1) != QLatin1String("break")) || changes < 1
        || rate < 1) {
        std::fprintf(stderr, "usage: svo-bench-switch-runner make|break CHANGES RATE\n");
        return 2;
    }

    QTemporaryDir work;
    Log log(qEnvironmentVariable("SVO_SWITCH_LOG"), false, Log::AllLevels);
    log.Open();
    Log::SetProcess(&log);
    const auto list = FetchSandboxAccount(work.path());
    if (!work.isValid() || !list) {
        std::fprintf(stderr, "no account from the sandbox\n");
        return 1;
    }
    Sandbox& sandbox = Sandbox::Shared();
    FakeRegistryStore registry;
    SettingsManager settings(work.path(), SecretScrambler(), registry, {});
    settings.Load();
    settings.username = sandbox.Value(QStringLiteral("SANDBOX_USER"));
    settings.password = sandbox.Value(QStringLiteral("SANDBOX_PASSWORD"));
    settings.localPort = 18318;
    LinuxProcesses processes;
    ConnectionController::Parts parts;
    parts.tunnel = std::make_unique<SshConnection>(work.path());
    parts.makeTunnel = [folder = work.path()] { return std::make_unique<SshConnection>(folder); };
    ScriptedUserInterface ui;
    parts.localProxy = std::make_unique<LocalProxy>(
        processes,
        work.path(),
        work.path(),
        [&ui](const QString& text, const QString& caption) { ui.ShowText(text, caption, {}); },
        ProxyPort);
    RecordingViews views;
    FakeTimers timers;
    MainWindowLogic windowLogic(views, timers, ui);
    FakeClock clock;
    FakeUrlOpener urlOpener;
    ConnectionController controller(settings,
                                    windowLogic,
                                    ui,
                                    clock,
                                    urlOpener,
                                    work.filePath(QStringLiteral("sshhostkeys")),
                                    {},
                                    std::move(parts));
    windowLogic.Attach(controller);
    controller.Servers().Load(*list);
    std::vector<const ServerInfo*> servers;
    for (const char* address : { "127.0.0.2", "127.0.0.3", "127.0.0.4" }) {
        for (int i = 0; i < controller.Servers().GetCount(); ++i) {
            if (controller.Servers().GetAt(i)->destIp == QLatin1String(address)) {
                servers.push_back(controller.Servers().GetAt(i));
            }
        }
    }
    const auto connectedTo = [&](const ServerInfo* server) {
        return WaitUntil(
            [&] {
                return controller.IsConnected() && !controller.IsBusy()
                       && controller.CurrentServer().destIp == server->destIp;
            },
            60s);
    };
    if (servers.size() != 3 || !controller.Connect(servers[0]) || !connectedTo(servers[0])) {
        std::fprintf(stderr, "the first connection failed: %s\n", qPrintable(ui.shown.join(QLatin1Char('|'))));
        return 1;
    }

    const QByteArray origin = sandbox.Value(QStringLiteral("SANDBOX_ORIGIN_BASE")).toUtf8();
    std::atomic<bool> changing { true };
    std::atomic<int64_t> downloaded { 0 };
    std::jthread download([&] {
        const auto start = Clock::now();
        downloaded = get(origin + "/bulk?bytes=" + QByteArray::number(DownloadSize), [&](qint64 received) {
            if (changing) {
                std::this_thread::sleep_until(start
                                              + std::chrono::milliseconds(received * 1000 / DownloadBytesPerSecond));
            }
        });
    });
    RequestStream stream(origin + "/echo", rate);
    RunEventsFor(Gap);

    std::vector<Change> done;
    for (int i = 1; i <= changes; ++i) {
        const ServerInfo* next = servers[static_cast<size_t>(i) % servers.size()];
        const auto began = Clock::now();
        if (!makeBeforeBreak) {
            controller.Disconnect(true);
        }
        if (!controller.Connect(next) || !connectedTo(next)) {
            std::fprintf(stderr, "change %d failed: %s\n", i, qPrintable(ui.shown.join(QLatin1Char('|'))));
            return 1;
        }
        done.push_back(
            { next->destIp, began, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began) });
        RunEventsFor(Gap);
    }
    const std::vector<RequestStream::Request> requests = stream.Stop();
    changing = false;
    download.join();

    // A failed request counts for the last change that began before it.
    std::vector<int> failed(done.size(), 0);
    int failedInAll = 0;
    for (const auto& request : requests) {
        if (request.answered) {
            continue;
        }
        ++failedInAll;
        for (size_t i = done.size(); i-- > 0;) {
            if (done[i].began <= request.began) {
                ++failed[i];
                break;
            }
        }
    }
    for (size_t i = 0; i < done.size(); ++i) {
        std::printf("change %zu %s ms %lld failed %d\n",
                    i + 1,
                    qPrintable(done[i].server),
                    static_cast<long long>(done[i].took.count()),
                    failed[i]);
    }
    std::printf("requests %zu failed %d\n", requests.size(), failedInAll);
    std::printf(
        "download %lld of %lld\n", static_cast<long long>(downloaded.load()), static_cast<long long>(DownloadSize));
    controller.StopWorkers();
    controller.Disconnect(false);
    return 0;
}
