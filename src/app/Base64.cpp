/*
 * Converts between bytes and Base64 text, for callers with raw buffers and for those with standard
 * containers. The encoders share one routine and differ in padding and in how they hand over the
 * result. The two decoders differ on purpose: one works on fixed groups of four and reports a
 * length that ignores padding, the other skips foreign characters and returns just the bytes that
 * were encoded.
 */
#include "app/Base64.h"

#include <array>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of an alphabet character, or -1.
int sextet(unsigned char c)
{
    // The ranges mirror the order of Alphabet, so the two must change together.
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

std::string encode(std::span<const uint8_t> data, bool padded)
{
    std::string out;
    // Rounds up to whole groups, the padded size: 4 bytes reserve 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read out six at a time from the top: 4D 61 6E becomes "TWFu".
        const uint32_t group = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        out += Alphabet[group >> 18 & 63];
        out += Alphabet[group >> 12 & 63];
        out += Alphabet[group >> 6 & 63];
        out += Alphabet[group & 63];
    }
    const size_t rest = data.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits. One byte left over gives two characters, two give
        // three: 4D becomes "TQ", or "TQ==" when padded.
        const uint32_t group = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
        out += Alphabet[group >> 18 & 63];
        out += Alphabet[group >> 12 & 63];
        if (rest == 2) {
            out += Alphabet[group >> 6 & 63];
        }
        if (padded) {
            out.append(3 - rest, '=');
        }
    }
    return out;
}

} // namespace

// output must hold (length + 2) / 3 * 4 + 1 characters. The result counts the terminator, so 3
// bytes return 5; a negative length is taken as 0 and returns 1.
int Base64Encode(const unsigned char* data, int length, char* output)
{
    const std::string text = encode({ data, static_cast<size_t>(length < 0 ? 0 : length) }, true);
    text.copy(output, text.size());
    output[text.size()] = '\0';
    return static_cast<int>(text.size()) + 1;
}

// output must hold length / 4 * 3 + 1 bytes. The result counts the closing zero and does not
// subtract padding: "TQ==" writes 4D 00 00 00 and returns 4. A return of 0 means the length was
// refused and output is untouched.
int Base64Decode(const char* text, unsigned char* output, int length)
{
    if (length < 0 || length % 4 != 0) {
        return 0;
    }
    // Characters outside the alphabet keep their own value, "=" counts as zero bits.
    auto value = [&](int i) -> uint32_t {
        const auto c = static_cast<unsigned char>(text[i]);
        const int v = sextet(c);
        return v >= 0 ? v : (c == '=' ? 0 : c);
    };
    int out = 0;
    for (int i = 0; i < length; i += 4) {
        const uint32_t w = value(i), x = value(i + 1), y = value(i + 2), z = value(i + 3);
        // The casts keep the low eight bits, dropping those of x and y that already went into the
        // byte before.
        output[out++] = static_cast<unsigned char>(w << 2 | x >> 4);
        output[out++] = static_cast<unsigned char>(x << 4 | y >> 2);
        output[out++] = static_cast<unsigned char>(y << 6 | z);
    }
    output[out] = 0;
    return out + 1;
}

std::string Base64EncodeText(std::span<const uint8_t> data)
{
    return encode(data, true);
}

std::string Base64EncodeUnpadded(std::span<const uint8_t> data)
{
    return encode(data, false);
}

std::vector<uint8_t> Base64DecodeLenient(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    std::array<uint32_t, 4> group {};
    size_t filled = 0;
    for (const char ch : text) {
        if (ch == '\0') {
            break;
        }
        const int v = sextet(static_cast<unsigned char>(ch));
        if (v < 0) {
            // Line breaks and "=" are skipped too, so padding does not end the text; only a zero
            // character does.
            continue;
        }
        group[filled++] = static_cast<uint32_t>(v);
        if (filled == 4) {
            const uint32_t bits = group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3];
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            filled = 0;
        }
    }
    // Two characters left over carry one whole byte and three carry two, so "TWE" gives 4D 61. A
    // single one holds just six bits and is dropped.
    if (filled >= 2) {
        const uint32_t bits = group[0] << 18 | group[1] << 12 | (filled == 3 ? group[2] << 6 : 0);
        out.push_back(static_cast<uint8_t>(bits >> 16));
        if (filled == 3) {
            out.push_back(static_cast<uint8_t>(bits >> 8));
        }
    }
    return out;
}
