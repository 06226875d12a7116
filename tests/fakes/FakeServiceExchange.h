#pragma once

#include "service/IServiceExchange.h"

#include <vector>

/** An exchange that ends when the test says, the way the real worker posts. */
class FakeServiceExchange final : public IServiceExchange
{
public:
    bool Start(MessageTarget<IServiceExchangeListener> window, ServiceRequest request) override
    {
        if (running) {
            return false;
        }
        m_window = window;
        requests.push_back(request);
        running = true;
        m_window.Post(&IServiceExchangeListener::OnCommBegins);
        return true;
    }

    void Stop() override
    {
        ++stops;
        running = false;
    }

    bool IsRunning() const override { return running; }

    /** The exchange succeeds with this list; the service reports version and build. */
    void Succeed(const QByteArray& list, const QString& version = {}, int32_t build = 0)
    {
        running = false;
        m_window.Post(&IServiceExchangeListener::OnCommEnded,
                      ExchangeResult { Status::Success, list, { version, build } });
    }

    /** The exchange fails; the mark stays until it is taken over, as with the real worker. */
    void Fail(Status failure)
    {
        m_window.Post(&IServiceExchangeListener::OnCommEnded, ExchangeResult { failure, std::nullopt, {} });
    }

    std::vector<ServiceRequest> requests;
    bool running = false;
    int stops = 0;

private:
    MessageTarget<IServiceExchangeListener> m_window;
};
