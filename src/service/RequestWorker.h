#pragma once

#include "app/MessageTarget.h"
#include "service/ServiceRequest.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

/**
 * One request to the service at a time, on a thread of its own and on its own copy of the
 * request record, so that a new request never rewrites the one a running job reads. The job
 * marks itself done after a success; after a failure the mark stays until the owner stops it.
 * Declare it after everything its job uses: it joins the job when it is destroyed.
 */
template <class Listener>
class RequestWorker final
{
public:
    using Job = std::function<void(const ServiceRequest& request)>;

    explicit RequestWorker(Job job)
        : m_job(std::move(job))
    {
    }
    ~RequestWorker() { Stop(); }
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    /** @return false while a job is marked running */
    bool Start(MessageTarget<Listener> window, ServiceRequest request)
    {
        if (m_running.load()) {
            return false;
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        m_window = window;
        {
            std::lock_guard guard(m_requestLock);
            m_request = std::move(request);
        }
        m_stop = false;
        m_running = true;
        m_thread = std::jthread([this] { m_job(Request()); });
        return true;
    }

    /** Asks a running job to stop, waits for it and clears the mark. */
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        m_running = false;
    }

    /** For the job: it ended well and hands the worker back at once. */
    void Done() { m_running = false; }
    bool IsRunning() const { return m_running.load(); }
    const std::atomic<bool>& StopRequested() const { return m_stop; }
    const MessageTarget<Listener>& Window() const { return m_window; }
    ServiceRequest Request() const
    {
        std::lock_guard guard(m_requestLock);
        return m_request;
    }

private:
    const Job m_job;
    MessageTarget<Listener> m_window;
    mutable std::mutex m_requestLock;
    ServiceRequest m_request;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_stop { false };
    std::jthread m_thread;
};
