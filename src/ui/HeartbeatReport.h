#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// For bench/gui: a timer on the window thread that ticks every 10 ms and prints
// "heartbeat-gap <milliseconds> <milliseconds since the epoch>" for every gap between two ticks
// longer than 20 ms, when the window thread was busy and answered nobody.
class HeartbeatReport final : public QObject
{
public:
    HeartbeatReport();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
};
