/*
 * Plays a local proxy without running a process. Start queues its handler and, unless listenLater
 * is set, settles the outcome at once but reports it from the event loop; ListenNow reports on the
 * caller's own stack. Both routes hand the current running flag to every queued handler. Stop
 * drops the queue, so handlers still waiting are not told.
 */
#pragma once

#include "proxy/ILocalProxy.h"

#include <QObject>
#include <QTimer>

#include <utility>
#include <vector>

class FakeLocalProxy final : public ILocalProxy
{
public:
    struct StartCall {
        QString host;
        uint16_t port;
        QString user;
        QString password;
        bool allInterfaces;
    };

    /**
     * Listens at once, or fails as a Privoxy that ends at its start, told from the event loop;
     * with listenLater, listens when ListenNow says.
     */
    bool Start(const QString& host,
               uint16_t port,
               const QString& user,
               const QString& password,
               bool allInterfaces,
               ListeningHandler listening) override
    {
        starts.push_back({ host, port, user, password, allInterfaces });
        m_waiting.push_back(std::move(listening));
        if (!listenLater) {
            running = !failStart;
            /* With m_events as context the call is dropped if the fake is destroyed first;
               otherwise the lambda would use a dangling this. */
            QTimer::singleShot(0, &m_events, [this] { tell(); });
        }
        return true;
    }

    void ListenNow()
    {
        running = true;
        tell();
    }

    bool Stop() override
    {
        m_waiting.clear();
        ++stops;
        const bool wasRunning = running;
        running = false;
        return wasRunning;
    }

    bool IsRunning() const override { return running; }
    QString Failure() const override { return failStart ? QStringLiteral("it ended with exit code 1") : QString(); }
    uint16_t ListenPort() const override { return DefaultListenPort; }

    std::vector<StartCall> starts;
    int stops = 0;
    bool running = false;
    bool failStart = false;
    bool listenLater = false;

private:
    void tell()
    {
        /* The queue is emptied before the first handler runs, so a handler may call Start or Stop
           without disturbing this loop. */
        for (const ListeningHandler& handler : std::exchange(m_waiting, {})) {
            handler(running);
        }
    }

    std::vector<ListeningHandler> m_waiting;
    QObject m_events;
};
