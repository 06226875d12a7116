#pragma once

#include "service/IUpdateCheck.h"
#include "service/RequestWorker.h"

#include <atomic>

class UpdateCheck final : public IUpdateCheck
{
public:
    bool Start(MessageTarget<IUpdateCheckListener> window, ServiceRequest request) override
    {
        return m_worker.Start(window, std::move(request));
    }
    /** Ends the running check (it may wait for a service that never answers) and waits for it. */
    void Stop() override { m_worker.Stop(); }
    bool IsRunning() const override { return m_worker.IsRunning(); }
    /** The last check got no answer. */
    bool Failed() const { return m_failed.load(); }

private:
    void Run(const ServiceRequest& request);

    std::atomic<bool> m_failed { false };
    RequestWorker<IUpdateCheckListener> m_worker { [this](const ServiceRequest& request) { Run(request); } };
};

/**
 * Whether the service's newest version is newer than ours: the dotted parts compare as numbers
 * from the left; when the versions are equal, a higher build on the service is newer.
 */
bool IsUpdateAvailable(const QString& ownVersion, int32_t ownBuild, const QString& newestVersion, int32_t newestBuild);
