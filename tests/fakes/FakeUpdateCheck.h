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
        requests.push_back(request);
        running = true;
        ++starts;
        m_window.Post(&IUpdateCheckListener::OnUpdateCheckBegins);
        return true;
    }

    void Stop() override
    {
        ++stops;
        running = false;
    }

    bool IsRunning() const override { return running; }

    void Answer(const QString& version, int32_t build)
    {
        running = false;
        m_window.Post(&IUpdateCheckListener::OnUpdateAnswer, NewestVersion { version, build });
    }

    /** No answer came; the mark stays until the next check takes it over, as with the real worker. */
    void Fail() { m_window.Post(&IUpdateCheckListener::OnUpdateCheckFailed); }

    std::vector<ServiceRequest> requests;
    bool running = false;
    int starts = 0;
    int stops = 0;

private:
    MessageTarget<IUpdateCheckListener> m_window;
};
