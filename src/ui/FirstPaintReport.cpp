/*
 * Prints the time of the first paint event it sees and flushes at once for whoever reads the
 * output; every event passes on unchanged.
 */
#include "ui/FirstPaintReport.h"

#include <QDateTime>
#include <QEvent>

#include <cstdio>

bool FirstPaintReport::eventFilter(QObject* object, QEvent* event)
{
    if (!m_reported && event->type() == QEvent::Paint) {
        m_reported = true;
        std::printf("first-paint %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    }
    return QObject::eventFilter(object, event);
}
