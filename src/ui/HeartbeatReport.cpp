#include "ui/HeartbeatReport.h"

#include <QDateTime>

#include <cstdio>

namespace {

constexpr int TickMs = 10;
// Ticks come late by a few milliseconds on a loaded machine; only longer gaps are a frozen window.
constexpr qint64 ReportedGapMs = 20;

} // namespace

HeartbeatReport::HeartbeatReport()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &HeartbeatReport::tick);
    m_timer.start();
    m_sinceLastTick.start();
}

void HeartbeatReport::tick()
{
    const qint64 gap = m_sinceLastTick.restart();
    if (gap > ReportedGapMs) {
        std::printf("heartbeat-gap %lld %lld\n",
                    static_cast<long long>(gap),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    }
}
