/*
 * Checks DecipherPayload against known Blowfish answers. A payload is an eight-byte CBC vector
 * followed by the cipher text, so the tests put the two together by hand and pass the key
 * separately. The result is an optional: no value means the payload or key was refused, while a
 * value with no bytes is a success.
 */
#include "service/PayloadEnvelope.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

TEST(PayloadEnvelopeTest, PublishedBlowfishVectors)
{
    // Eric Young's test vectors whose keys hold no zero byte (the envelope key ends at one);
    // one CBC block with a zero vector is one plain block.
    const std::vector<Vector> vectors {
        { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
        { "1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7" },
        { "1111111111111111", "1111111111111111", "2466DD878B963C9D" },
        { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
        { "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D" },
        { "7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B" },
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.key);
        const auto plain = DecipherPayload(QByteArray(8, '\0') + hex(v.cipher), hex(v.key));
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->toHex().toUpper(), QByteArray(v.plain));
    }
}

TEST(PayloadEnvelopeTest, PublishedCbcVector)
{
    const QByteArray key = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    const QByteArray vector = hex("FEDCBA9876543210");
    const QByteArray cipher = hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    const auto plain = DecipherPayload(vector + cipher, key);
    ASSERT_TRUE(plain);
    // The length 32 is needed because the text of 28 characters is followed by four zero bytes,
    // which a plain literal would end at. They are expected back, so deciphering does not strip
    // padding.
    EXPECT_EQ(*plain, QByteArray("7654321 Now is the time for \0\0\0\0", 32));
}

TEST(PayloadEnvelopeTest, ShortPayloadsAndPartialBlocks)
{
    const QByteArray key = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    EXPECT_FALSE(DecipherPayload(QByteArray(7, 'x'), key)) << "no room for the vector";
    EXPECT_FALSE(DecipherPayload(QByteArray(), key));

    // Eight bytes are just the vector: nothing is left to decipher, yet that counts as success.
    const auto empty = DecipherPayload(QByteArray(8, 'v'), key);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    // Twenty bytes: 8 of vector, one block of 8 and 4 that fill no block, which leaves 12 bytes of
    // result.
    const QByteArray payload = hex("FEDCBA9876543210") + hex("6B77B4D63006DEE6") + QByteArray("tail");
    const auto plain = DecipherPayload(payload, key);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 12);
    EXPECT_EQ(plain->left(8), QByteArray("7654321 "));
    EXPECT_EQ(plain->mid(8), QByteArray("tail")) << "a trailing partial block stays as it came";
}

TEST(PayloadEnvelopeTest, TheKeyEndsAtItsFirstNulAndMustNotBeEmpty)
{
    const QByteArray cipher = hex("FEDCBA9876543210") + hex("6B77B4D63006DEE6");
    const QByteArray key = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    EXPECT_EQ(DecipherPayload(cipher, key + QByteArray("\0junk", 5)), DecipherPayload(cipher, key));
    EXPECT_FALSE(DecipherPayload(cipher, QByteArray()));
    // Cut at its first byte, this key is as empty as the one above.
    EXPECT_FALSE(DecipherPayload(cipher, QByteArray("\0abc", 4)));
}

} // namespace
