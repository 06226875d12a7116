/*
 * Checks the texts for durations, countdowns and response times, with zero, negative and oversized
 * input.
 */
#include "control/DisplayTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayTextsTest, DurationsCountdownsAndResponseTimes)
{
    // 3725 s is 1 h, 2 min and 5 s. The second argument is the least number of hour digits, filled
    // up with zeros.
    EXPECT_EQ(DisplayTexts::Duration(3725, 3), QStringLiteral("001:02:05"));
    EXPECT_EQ(DisplayTexts::Duration(400000, 4), QStringLiteral("0111:06:40"));
    EXPECT_EQ(DisplayTexts::Duration(0, 3), QStringLiteral("000:00:00"));
    EXPECT_EQ(DisplayTexts::Duration(3600LL * 1234, 3), QStringLiteral("1234:00:00")) << "more hours than digits";

    EXPECT_EQ(DisplayTexts::Countdown(3599), QStringLiteral("59:59"));
    // Minutes are not carried into hours.
    EXPECT_EQ(DisplayTexts::Countdown(3600), QStringLiteral("60:00"));
    EXPECT_EQ(DisplayTexts::Countdown(0), QStringLiteral("00:00"));

    EXPECT_EQ(DisplayTexts::ResponseTime(1), QStringLiteral("1 ms"));
    EXPECT_EQ(DisplayTexts::ResponseTime(250), QStringLiteral("250 ms"));
    EXPECT_EQ(DisplayTexts::ResponseTime(0), QStringLiteral("Unknown"));
    EXPECT_EQ(DisplayTexts::ResponseTime(-1), QStringLiteral("Unknown"));
}

} // namespace
