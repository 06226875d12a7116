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
    void OnCommEnded(std::optional<QByteArray> list, int param) override
    {
        events.push_back("ended");
        serverList = std::move(list);
        lParam = param;
        m_loop.quit();
    }

    /** Runs the event loop until the exchange has ended. @return false on time-out */
    bool WaitForEnd(int milliseconds = 60000)
    {
        if (std::find(events.begin(), events.end(), "ended") != events.end()) {
            return true;
        }
        QTimer::singleShot(milliseconds, &m_loop, [this] { m_loop.exit(1); });
        return m_loop.exec() == 0;
    }

    MessageTarget<IServiceExchangeListener> Target() { return { this, this }; }

    std::vector<std::string> events;
    std::optional<QByteArray> serverList;
    int lParam = -1;

private:
    QEventLoop m_loop;
};
