/*
 * Checks the reversible scrambling of CEncrypt, whose result is stored as unpadded Base64 text.
 * One value is fixed byte for byte, so that values already stored stay readable, and the others
 * check lengths, tolerant decoding and the role of the key.
 */
#include "CEncrypt.h"

#include <gtest/gtest.h>

namespace {

TEST(CEncryptTest, KnownValueOfTheScrambling)
{
    // "a" = 61 00; key mix with 'k','j' = 0A 6A; swapped = 6A 0A; shifted by 2+i = 6C 0D.
    EXPECT_EQ(CEncrypt().Encrypt(QStringLiteral("a")), QStringLiteral("bA0"));
    EXPECT_EQ(CEncrypt().Decrypt(QStringLiteral("bA0")), QStringLiteral("a"));
}

TEST(CEncryptTest, EveryLengthRoundTripsWithoutPadding)
{
    // Ten UTF-16 units, the last two a surrogate pair. A length of 9 cuts the pair, so single
    // units must survive the round trip too.
    const QString alphabet = QStringLiteral("aZ9 üß€中") + QString::fromUtf8("\xF0\x9F\x98\x80");
    const CEncrypt scrambler;
    for (int length = 1; length <= 100; ++length) {
        QString secret;
        for (int i = 0; i < length; ++i) {
            secret += alphabet[i % alphabet.size()];
        }
        SCOPED_TRACE(length);
        const QString stored = scrambler.Encrypt(secret);
        EXPECT_FALSE(stored.contains(QLatin1Char('=')));
        EXPECT_FALSE(stored.contains(QLatin1Char('\n')));
        // Each unit is 2 bytes, and Base64 without padding needs the bytes times 4/3, rounded up:
        // length 1 gives 10 / 3 = 3, length 2 gives 18 / 3 = 6.
        EXPECT_EQ(stored.size(), (4 * 2 * length + 2) / 3);
        EXPECT_EQ(scrambler.Decrypt(stored), secret);
    }
}

TEST(CEncryptTest, EmptyStaysEmpty)
{
    EXPECT_TRUE(CEncrypt().Encrypt(QString()).isEmpty());
    EXPECT_TRUE(CEncrypt().Decrypt(QString()).isEmpty());
}

TEST(CEncryptTest, ShortSecretsHaveTheirFixedStoredLengths)
{
    EXPECT_EQ(CEncrypt().Encrypt(QStringLiteral("x")).size(), 3);
    EXPECT_EQ(CEncrypt().Encrypt(QStringLiteral("xy")).size(), 6);
}

TEST(CEncryptTest, PaddedStoredValuesFromOtherEncodersStillDecode)
{
    const CEncrypt scrambler;
    const QString stored = scrambler.Encrypt(QStringLiteral("xy"));
    // Six characters plus "==" make a regular padded text.
    EXPECT_EQ(scrambler.Decrypt(stored + QStringLiteral("==")), QStringLiteral("xy"));
    // A line break in the middle must be skipped, as encoders that wrap lines insert one.
    EXPECT_EQ(scrambler.Decrypt(stored.left(3) + QStringLiteral("\r\n") + stored.mid(3)), QStringLiteral("xy"));
}

TEST(CEncryptTest, TheKeyMatters)
{
    const QString stored = CEncrypt().Encrypt(QStringLiteral("password"));
    // The default key is part of the stored format: changing it would make existing values
    // unreadable.
    EXPECT_EQ(stored, CEncrypt(QStringLiteral("kjwqrtb470m")).Encrypt(QStringLiteral("password")));
    EXPECT_NE(CEncrypt(QStringLiteral("another key")).Decrypt(stored), QStringLiteral("password"));
    EXPECT_EQ(CEncrypt(QStringLiteral("another key"))
                  .Decrypt(CEncrypt(QStringLiteral("another key")).Encrypt(QStringLiteral("password"))),
              QStringLiteral("password"));
}

} // namespace
