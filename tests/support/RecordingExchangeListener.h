#pragma once

#include "service/ServiceExchange.h"

#include <QEventLoop>
#include <QTimer>

#include <string>
#include <vector>

/** Records what an exchange posts to the main window. */
class RecordingExchangeListener final : public QObject, public IServiceExchangeListener
{
public:
    void OnCommBegins() override { events.push_back("begins"); }
    void OnCommEnded(ExchangeResult ended) override
    {
        events.push_back("ended");
        results.push_back(std::move(ended));
        m_loop.quit();
    }

    /** Runs the event loop until this many exchanges have ended. @return false on time-out */
    bool WaitForEnd(int milliseconds = 60000, size_t count = 1)
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
        guard.start(milliseconds);
        while (results.size() < count) {
            if (m_loop.exec() != 0) {
                return false;
            }
        }
        return true;
    }

    MessageTarget<IServiceExchangeListener> Target() { return { this, this }; }

    std::vector<std::string> events;
    std::vector<ExchangeResult> results;

private:
    QEventLoop m_loop;
};
