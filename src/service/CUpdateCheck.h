#pragma once

#include "IUpdateCheck.h"

#include <atomic>
#include <mutex>
#include <thread>

class CUpdateCheck final : public IUpdateCheck
{
public:
    CUpdateCheck() = default;
    ~CUpdateCheck() override;
    CUpdateCheck(const CUpdateCheck&) = delete;
    CUpdateCheck& operator=(const CUpdateCheck&) = delete;

    bool Start(MessageTarget<IUpdateCheckListener> window, CommParams request) override;
    void Stop() override;
    bool IsRunning() const override { return m_running.load(); }
    CommParams Request() const override;
    /** The last check got no answer. */
    bool Failed() const { return m_failed.load(); }

private:
    void Run();

    MessageTarget<IUpdateCheckListener> m_window;
    mutable std::mutex m_requestLock;
    CommParams m_request;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::jthread m_worker;
};

/**
 * Whether the service's newest version is newer than ours: the dotted parts compare as texts
 * from the left; when the versions come out equal, a higher build on the service counts too.
 */
bool IsUpdateAvailable(const QString& ownVersion, int32_t ownBuild, const QString& newestVersion, int32_t newestBuild);
