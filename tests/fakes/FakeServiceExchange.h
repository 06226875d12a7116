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
        m_request = request;
        running = true;
        m_window.Post(&IServiceExchangeListener::OnCommBegins);
        return true;
    }

    void Stop() override
    {
        ++stops;
        running = false;
    }

    Status GetStatus() const override { return status; }
    bool IsRunning() const override { return running; }
    ServiceRequest Request() const override { return m_request; }

    /** The exchange succeeds with this list; the service reports version and build. */
    void Succeed(const QByteArray& list, const QString& version = {}, int32_t build = 0)
    {
        status = Status::Success;
        m_request.version = version;
        m_request.build = build;
        running = false;
        m_window.Post(
            &IServiceExchangeListener::OnCommEnded, std::optional<QByteArray>(list), static_cast<int>(list.size()));
    }

    /** The exchange fails; the mark stays until it is taken over, as with the real worker. */
    void Fail(Status failure)
    {
        status = failure;
        m_window.Post(&IServiceExchangeListener::OnCommEnded,
                      std::optional<QByteArray>(),
                      failure == Status::NoServerList ? 1 : 0);
    }

    std::vector<ServiceRequest> requests;
    Status status = Status::Success;
    bool running = false;
    int stops = 0;

private:
    MessageTarget<IServiceExchangeListener> m_window;
    ServiceRequest m_request;
};
