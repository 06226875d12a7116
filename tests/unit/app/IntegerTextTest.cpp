/*
 * Checks two readers of integers in text. ParseIniInteger takes the whole text or gives nullopt,
 * while LeadingInt takes the number at the front, ignores what follows and falls back to 0.
 */
#include "app/IntegerText.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(IntegerTextTest, IniIntegersAreDecimalOrPrefixedHexAndNothingElse)
{
    // A blank in front is accepted, but a trailing letter refuses the whole text. Sixty-four ones
    // exceed int64_t, and that overflow gives nullopt, not a clamped value.
    const std::vector<std::pair<QString, std::optional<int64_t>>> cases {
        { QStringLiteral("8080"), 8080 },
        { QStringLiteral("0x1F91"), 8081 },
        { QStringLiteral("0X10"), 16 },
        { QStringLiteral("-5"), -5 },
        { QStringLiteral(" 42"), 42 },
        { QStringLiteral("9000a"), std::nullopt },
        { QStringLiteral("0x"), std::nullopt },
        { QStringLiteral("0xZZ"), std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral("abc"), std::nullopt },
        { QString(64, QLatin1Char('1')), std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ParseIniInteger(text), expected);
    }
}

TEST(IntegerTextTest, LeadingIntReadsLikeTheRuntime)
{
    // 65537 passes unchanged, so nothing is cut to 16 bits here; 99999999999 is above 2147483647
    // and is clamped to it.
    const std::vector<std::pair<QString, int32_t>> cases {
        { QStringLiteral("22"), 22 },
        { QStringLiteral("  -7x"), -7 },
        { QStringLiteral("+3"), 3 },
        { QStringLiteral("abc"), 0 },
        { QString(), 0 },
        { QStringLiteral("65537"), 65537 },
        { QStringLiteral("99999999999"), INT32_MAX },
        { QStringLiteral("\t12 34"), 12 },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(LeadingInt(text), expected);
    }
}

} // namespace
