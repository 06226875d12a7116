/*
 * Starts xdg-open detached; the result tells whether it started, not whether the page opened.
 */
#include "platform/linux/LinuxUrlOpener.h"

#include <QProcess>

bool LinuxUrlOpener::Open(const QString& url)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), { url });
}
