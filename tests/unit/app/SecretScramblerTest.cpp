/*
 * Checks the reversible scrambling of stored secrets. Scramble mixes the text's UTF-16 bytes with
 * a key and writes Base64 without padding; Unscramble goes the other way. One known value fixes
 * the format, and the rest check round trips, lengths, tolerated input and the role of the key.
 */
#include "app/SecretScrambler.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretScramblerTest, KnownValueOfTheScrambling)
{
    // "a" = 61 00; key mix with 'k','j' = 0A 6A; swapped = 6A 0A; shifted by 2+i = 6C 0D.
    EXPECT_EQ(SecretScrambler().Scramble(QStringLiteral("a")), QStringLiteral("bA0"));
    // 6C 0D read six bits at a time gives 27, 0 and 52, which are the Base64 characters b, A and
    // 0.
    EXPECT_EQ(SecretScrambler().Unscramble(QStringLiteral("bA0")), QStringLiteral("a"));
}

TEST(SecretScramblerTest, EveryLengthRoundTripsWithoutPadding)
{
    // Ten UTF-16 units, the last two being one surrogate pair. A length of 9 cuts that pair in
    // half, and the lone half has to survive too.
    const QString alphabet = QStringLiteral("aZ9 üß€中") + QString::fromUtf8("\xF0\x9F\x98\x80");
    const SecretScrambler scrambler;
    for (int length = 1; length <= 100; ++length) {
        QString secret;
        for (int i = 0; i < length; ++i) {
            secret += alphabet[i % alphabet.size()];
        }
        SCOPED_TRACE(length);
        const QString stored = scrambler.Scramble(secret);
        EXPECT_FALSE(stored.contains(QLatin1Char('=')));
        EXPECT_FALSE(stored.contains(QLatin1Char('\n')));
        // Two bytes per unit and four characters per three bytes, rounded up: length 1 gives (8 +
        // 2) / 3 = 3, length 3 gives (24 + 2) / 3 = 8.
        EXPECT_EQ(stored.size(), (4 * 2 * length + 2) / 3);
        EXPECT_EQ(scrambler.Unscramble(stored), secret);
    }
}

TEST(SecretScramblerTest, EmptyStaysEmpty)
{
    EXPECT_TRUE(SecretScrambler().Scramble(QString()).isEmpty());
    EXPECT_TRUE(SecretScrambler().Unscramble(QString()).isEmpty());
}

TEST(SecretScramblerTest, ShortSecretsHaveTheirFixedStoredLengths)
{
    EXPECT_EQ(SecretScrambler().Scramble(QStringLiteral("x")).size(), 3);
    EXPECT_EQ(SecretScrambler().Scramble(QStringLiteral("xy")).size(), 6);
}

TEST(SecretScramblerTest, PaddedStoredValuesFromOtherEncodersStillDecode)
{
    const SecretScrambler scrambler;
    const QString stored = scrambler.Scramble(QStringLiteral("xy"));
    // Six characters plus two padding signs make the full eight of padded Base64. The next check
    // puts a line break in the middle, which is skipped.
    EXPECT_EQ(scrambler.Unscramble(stored + QStringLiteral("==")), QStringLiteral("xy"));
    EXPECT_EQ(scrambler.Unscramble(stored.left(3) + QStringLiteral("\r\n") + stored.mid(3)), QStringLiteral("xy"));
}

TEST(SecretScramblerTest, TheKeyMatters)
{
    const QString stored = SecretScrambler().Scramble(QStringLiteral("password"));
    // The key given here is the one a default-constructed scrambler uses, so both results agree.
    EXPECT_EQ(stored, SecretScrambler(QStringLiteral("kjwqrtb470m")).Scramble(QStringLiteral("password")));
    EXPECT_NE(SecretScrambler(QStringLiteral("another key")).Unscramble(stored), QStringLiteral("password"));
    EXPECT_EQ(SecretScrambler(QStringLiteral("another key"))
                  .Unscramble(SecretScrambler(QStringLiteral("another key")).Scramble(QStringLiteral("password"))),
              QStringLiteral("password"));
}

} // namespace
