/*
 * Runs one login check on a worker thread and queues its outcome to the receiver's event loop. The
 * service is asked only when the form's own fields pass. Cancel raises the shared flag before it
 * joins, and Start calls it first, so two workers never overlap.
 */
#include "service/AsyncLoginCheck.h"

#include <QMetaObject>

AsyncLoginCheck::AsyncLoginCheck(LoginCheck::Service service)
    : m_service(std::move(service))
{
}

AsyncLoginCheck::~AsyncLoginCheck()
{
    Cancel();
}

void AsyncLoginCheck::Start(LoginForm form, QObject* receiver, Done done)
{
    Cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelled = cancelled;
    m_worker = std::jthread([service = m_service, form = std::move(form), receiver, done, cancelled]() mutable {
        LoginCheck::Outcome outcome = LoginCheck::CheckFields(form);
        if (outcome == LoginCheck::Outcome::Accepted) {
            outcome = LoginCheck::AskService(form, service, cancelled.get());
        }
        QMetaObject::invokeMethod(
            receiver,
            [outcome, form, done, cancelled] {
                // Tested on delivery, since Cancel may come after the posting. Each check has its
                // own flag, so a new Start cannot revive an old result.
                if (!cancelled->load()) {
                    done(outcome, form);
                }
            },
            Qt::QueuedConnection);
    });
}

void AsyncLoginCheck::Cancel()
{
    if (m_cancelled) {
        m_cancelled->store(true);
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
}
