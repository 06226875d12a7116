#pragma once

#include "service/LoginCheck.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/**
 * The login form's check with the service on a worker thread, so that the thread of the event
 * loop never waits for the network. One check at a time.
 */
class AsyncLoginCheck final
{
public:
    using Done = std::function<void(LoginCheck::Outcome outcome, LoginForm checked)>;

    explicit AsyncLoginCheck(LoginCheck::Service service);
    /** Cancels a running check and waits for its thread, moments at most. */
    ~AsyncLoginCheck();
    AsyncLoginCheck(const AsyncLoginCheck&) = delete;
    AsyncLoginCheck& operator=(const AsyncLoginCheck&) = delete;

    /**
     * Checks the form's fields, then asks the service; a check still running is cancelled first.
     * @param receiver must outlive this object
     * @param done runs on receiver's thread with the outcome and the checked form, unless the
     * check has been cancelled by then
     */
    void Start(LoginForm form, QObject* receiver, Done done);
    /** Ends a running check; its done never runs. */
    void Cancel();

private:
    const LoginCheck::Service m_service;
    // Shared with the posted result, which must not run after a cancel.
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::jthread m_worker;
};
