#pragma once

#include "service/IUpdateCheck.h"

class FakeUpdateCheck final : public IUpdateCheck
{
public:
    bool Start(MessageTarget<IUpdateCheckListener> window, ServiceRequest request) override
    {
        if (running) {
            return false;
        }
        m_window = window;
        m_request = request;
        running = true;
        ++starts;
        return true;
    }

    void Stop() override
    {
        ++stops;
        running = false;
    }

    bool IsRunning() const override { return running; }
    ServiceRequest Request() const override { return m_request; }

    void Answer(const QString& version, int32_t build)
    {
        m_request.version = version;
        m_request.build = build;
        running = false;
        m_window.Post(&IUpdateCheckListener::OnUpdateAnswer);
    }

    bool running = false;
    int starts = 0;
    int stops = 0;

private:
    MessageTarget<IUpdateCheckListener> m_window;
    ServiceRequest m_request;
};
