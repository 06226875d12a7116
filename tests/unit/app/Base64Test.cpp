/*
 * Pins down two families of Base64 functions. The buffer functions return counts that include more
 * than the data, so the tests fill the output with a marker byte first to see exactly what was
 * written. The vector functions work without padding and accept irregular text.
 */
#include "app/Base64.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct EncodeCase {
    std::string input;
    std::string expected;
};

TEST(Base64Test, EncodePadsAndCountsTheTerminatingZero)
{
    const std::vector<EncodeCase> cases {
        { "abc", "YWJj" }, { "ab", "YWI=" }, { "a", "YQ==" }, { "", "" }, { "hello world", "aGVsbG8gd29ybGQ=" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        char output[64];
        // Filled with a nonzero byte, so that the string comparison below succeeds only if the
        // encoder wrote its own terminating zero.
        std::memset(output, 'X', sizeof(output));
        const int written = Base64Encode(
            reinterpret_cast<const unsigned char*>(c.input.data()), static_cast<int>(c.input.size()), output);
        // "abc" gives 4 characters and returns 5; empty input still writes the zero and returns 1.
        EXPECT_EQ(written, static_cast<int>(c.expected.size()) + 1);
        EXPECT_EQ(std::string(output), c.expected);
    }
}

TEST(Base64Test, DecodeRefusesLengthsThatAreNotMultiplesOfFour)
{
    unsigned char output[16];
    std::memset(output, 0xAA, sizeof(output));
    EXPECT_EQ(Base64Decode("YWJjYW", output, 6), 0);
    // A refused length leaves the buffer untouched.
    EXPECT_EQ(output[0], 0xAA);
}

TEST(Base64Test, DecodeKeepsPaddedPositionsAsZeroBytes)
{
    unsigned char output[16];
    std::memset(output, 0xAA, sizeof(output));
    // Returns 4 although only 2 bytes are data, so the result is not the length of the decoded
    // text.
    EXPECT_EQ(Base64Decode("YWI=", output, 4), 4);
    EXPECT_EQ(output[0], 'a');
    EXPECT_EQ(output[1], 'b');
    EXPECT_EQ(output[2], 0);
    EXPECT_EQ(output[3], 0);
    EXPECT_EQ(output[4], 0xAA);
}

TEST(Base64Test, UnpaddedAndLenientFormsRoundTrip)
{
    EXPECT_EQ(Base64EncodeUnpadded(std::vector<uint8_t> { 'a' }), "YQ");
    EXPECT_EQ(Base64EncodeUnpadded(std::vector<uint8_t> { 'a', 'b' }), "YWI");
    // Padding is optional and a line break is skipped. Decoding stops at a zero byte, hence the
    // explicit length of 9. A lone "Y" carries 6 bits, too few for a byte.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "YQ", "a" }, { "YQ==", "a" }, { "YW\nJj", "abc" }, { "YWI", "ab" }, { std::string("YWJj\0YWJj", 9), "abc" },
        { "Y", "" },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const std::vector<uint8_t> decoded = Base64DecodeLenient(text);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), expected);
    }
}

} // namespace
