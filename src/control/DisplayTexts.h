#pragma once

#include <QString>

#include <cstdint>

/** How the windows show a response time and a duration. */
namespace DisplayTexts {

/** "%d ms" from 1 ms on, else "Unknown". */
QString ResponseTime(int32_t milliseconds);

/** Hours, minutes and seconds, "%.Nd:%.2d:%.2d" with at least hourDigits digits for the hours. */
QString Duration(int64_t seconds, int hourDigits);

/** Whole minutes and seconds, "%.2d:%.2d": a 60-minute countdown reads "60:00". */
QString Countdown(int seconds);

} // namespace DisplayTexts
