/*
 * Checks that control characters are found and turned into visible text. Each case goes through
 * both functions, and the escaped text is tested again, since it must contain none itself.
 */
#include "app/ControlCharacters.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlCharactersTest, WhatCouldBreakOrSteerALineIsShownEscaped)
{
    struct Case {
        const char* name;
        // A QString and not a C string, because the NUL case would end early.
        QString text;
        bool control;
        QString escaped;
    };
    const Case cases[] {
        { "plain", QStringLiteral("Frankfurt 10.0.0.1 \\ % ü"), false, QStringLiteral("Frankfurt 10.0.0.1 \\ % ü") },
        { "line breaks", QStringLiteral("a\r\nb"), true, QStringLiteral("a\\r\\nb") },
        { "tab", QStringLiteral("a\tb"), true, QStringLiteral("a\\tb") },
        { "terminal escape", QStringLiteral("\x1b[2Jx"), true, QStringLiteral("\\x1b[2Jx") },
        { "NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), true, QStringLiteral("a\\x00b") },
        { "C1 control", QStringLiteral("a") + QChar(0x9B) + QStringLiteral("b"), true, QStringLiteral("a\\x9bb") },
        { "line separator",
          QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"),
          true,
          QStringLiteral("a\\u2028b") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContainsControlCharacters(c.text), c.control);
        EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped);
        EXPECT_FALSE(ContainsControlCharacters(EscapeControlCharacters(c.text)));
    }
}

} // namespace
