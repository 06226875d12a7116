/*
 * Turns plain numbers into the windows' texts, with no state kept between calls.
 */
#include "control/DisplayTexts.h"

namespace DisplayTexts {

QString ResponseTime(int32_t milliseconds)
{
    return milliseconds >= 1 ? QStringLiteral("%1 ms").arg(milliseconds) : QStringLiteral("Unknown");
}

QString Duration(int64_t seconds, int hourDigits)
{
    // Hours don't roll over into days: 90061 seconds with two hour digits reads "25:01:01", since
    // 90061 / 3600 is 25.
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, hourDigits, 10, zero)
        .arg((seconds / 60) % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QString Countdown(int seconds)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

} // namespace DisplayTexts
