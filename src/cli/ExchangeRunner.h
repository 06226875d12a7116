#pragma once

#include "CServerComm.h"

#include <QEventLoop>
#include <QObject>

class CliContext;

/** Runs one service exchange on the worker and waits for its end in an event loop. */
class ExchangeRunner final : public QObject, private IServerCommListener
{
    Q_OBJECT

public:
    explicit ExchangeRunner(CliContext& context);

    /** @return the deciphered server list, or nothing; the worker's status tells why */
    std::optional<QByteArray> Run(const CommParams& request);
    CServerComm::Status Status() const { return m_comm.GetStatus(); }
    /** The program's own text for a failed exchange. */
    static QString FailureText(CServerComm::Status status);

private:
    void OnCommBegins() override;
    void OnCommEnded(std::optional<QByteArray> serverList, int lParam) override;

    CliContext& m_context;
    CServerComm m_comm;
    QEventLoop m_loop;
    std::optional<QByteArray> m_serverList;
};
