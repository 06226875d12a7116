/*
 * Checks which characters UrlEncodedForm escapes as a percent sign and two upper-case hex digits,
 * and which it passes through.
 */
#include "service/UrlEncodedForm.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEncodedFormTest, EncodesTheSetAndLeavesTheRest)
{
    // Characters are escaped by their Latin-1 code, so ü becomes %FC rather than the two bytes of
    // UTF-8, and a character beyond Latin-1 stays as it is. Text that already looks escaped is
    // escaped again: %25 gives %2525. The opening brace stays, unlike the closing one.
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("a b%c"), QStringLiteral("a%20b%25c") },
        { QStringLiteral("+"), QStringLiteral("%2B") },
        { QStringLiteral("="), QStringLiteral("%3D") },
        { QStringLiteral("&=%"), QStringLiteral("%26%3D%25") },
        { QStringLiteral("%25"), QStringLiteral("%2525") },
        { QStringLiteral("{"), QStringLiteral("{") },
        { QStringLiteral("|}~"), QStringLiteral("%7C%7D%7E") },
        { QStringLiteral("é"), QStringLiteral("%E9") },
        { QStringLiteral("Jürgen"), QStringLiteral("J%FCrgen") },
        { QStringLiteral("中"), QStringLiteral("中") },
        { QString(QChar(1)) + QChar(127), QStringLiteral("%01%7F") },
        { QStringLiteral("user.name-1_x"), QStringLiteral("user.name-1_x") },
        { QStringLiteral("\"<>\\^[]`$,@:;/!#?'"),
          QStringLiteral("%22%3C%3E%5C%5E%5B%5D%60%24%2C%40%3A%3B%2F%21%23%3F%27") },
        { QString(), QString() },
    };
    const UrlEncodedForm encoder;
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(encoder.Encode(text), expected);
    }
}

} // namespace
