#pragma once

#include "service/ServiceExchange.h"

#include <QEventLoop>
#include <QObject>

class CliContext;

/** Runs one service exchange on the worker and waits for its end in an event loop. */
class ExchangeRunner final : public QObject, private IServiceExchangeListener
{
    Q_OBJECT

public:
    explicit ExchangeRunner(CliContext& context);

    /** @return the deciphered server list, or nothing; the worker's status tells why */
    std::optional<QByteArray> Run(const ServiceRequest& request);
    /** Ends a Run that waits, at once. */
    void Interrupt() { m_loop.quit(); }
    ServiceExchange::Status Status() const { return m_status; }
    /** The program's own text for a failed exchange. */
    static QString FailureText(ServiceExchange::Status status);

private:
    void OnCommBegins() override;
    void OnCommEnded(ExchangeResult result) override;

    CliContext& m_context;
    ServiceExchange m_exchange;
    QEventLoop m_loop;
    std::optional<QByteArray> m_serverList;
    ServiceExchange::Status m_status = ServiceExchange::Status::Success;
};
