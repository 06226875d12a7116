#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/**
 * Encodes length bytes with "=" padding and no line breaks, followed by a zero byte.
 * output must hold 4 * ceil(length / 3) + 1 bytes.
 * @return the characters written plus one for the zero byte
 */
int Base64Encode(const unsigned char* data, int length, char* output);

/**
 * Decodes length characters (a multiple of 4; anything else decodes nothing) into output,
 * followed by a zero byte. Groups ending in padding still give three bytes.
 * output must hold 3 * (length / 4) + 1 bytes.
 * @return 3 * (length / 4) + 1, or 0 when length is not a multiple of 4
 */
int Base64Decode(const char* text, unsigned char* output, int length);

/** Base64 with "=" padding as one line. */
std::string Base64EncodeText(std::span<const uint8_t> data);

/** Base64 without "=" padding: a final group of one or two bytes gives two or three characters. */
std::string Base64EncodeUnpadded(std::span<const uint8_t> data);

/**
 * Tolerant decoding: characters outside the alphabet (line breaks, "=") are skipped, a zero
 * character ends the input, a final group of two or three characters gives one or two bytes.
 */
std::vector<uint8_t> Base64DecodeLenient(std::string_view text);
