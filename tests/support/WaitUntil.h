#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>

/**
 * Runs the event loop until done() holds or the time is up, asleep between events. @return done()
 * at the end
 */
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    // A look at least this often, for what changes without an event here (another thread or
    // process). Without the wait the loop would spin: processEvents returns at once when nothing
    // is pending, and a spinning test takes the processor from what it waits for.
    QTimer look;
    look.start(std::chrono::milliseconds(10));
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
