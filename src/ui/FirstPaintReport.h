#pragma once

#include <QObject>

// For bench/gui: installed on the application, prints "first-paint <milliseconds since the epoch>"
// when the first widget is painted, so that the time from start to a visible window can be read.
class FirstPaintReport final : public QObject
{
public:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool m_reported = false;
};
