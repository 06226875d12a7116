#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <chrono>

/** Runs the event loop until done() holds or the time is up. @return done() at the end */
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

/**
 * Waits until done() holds or the time is up without running the event loop: for a state
 * another thread changes while this thread's messages must stay queued. @return done() at the end
 */
template <typename Predicate>
bool WaitWithoutEvents(Predicate done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    return done();
}

/** Runs the event loop for a while: for checks that something does not happen. */
inline void RunEventsFor(std::chrono::milliseconds time)
{
    WaitUntil([] { return false; }, time);
}
