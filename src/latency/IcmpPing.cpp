#include "latency/IcmpPing.h"

#include "app/Log.h"

namespace {

const QByteArray& requestData()
{
    // The terminating zero is part of what is sent.
    static const QByteArray data("Data for ping", 14);
    return data;
}

} // namespace

IcmpPing::IcmpPing(std::unique_ptr<IIcmpEcho> echo)
    : m_echo(std::move(echo))
{
    const std::optional<QString> failure = m_echo ? m_echo->Open() : QStringLiteral("no echo facility");
    m_open = !failure;
    m_openFailure = failure.value_or(QString());
}

IcmpPing::~IcmpPing()
{
    Close();
}

int IcmpPing::Ping(const QString& address)
{
    if (!IsOpen()) {
        return -1;
    }
    const IcmpEchoResult result = m_echo->Echo(address, requestData(), TimeoutMilliseconds);
    if (result.milliseconds < 0) {
        LogWarning(QStringLiteral("pIcmpSendEcho failed code:") + QString::number(result.errorCode));
        return -1;
    }
    return result.milliseconds;
}

void IcmpPing::Close()
{
    if (m_open) {
        m_echo->Close();
        m_open = false;
    }
}
