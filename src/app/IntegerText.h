#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

/**
 * An integer as the settings file has always held it: decimal, or hexadecimal after "0x" or
 * "0X", nothing but the number (leading blanks allowed), at most 63 bytes.
 * @return nothing when the text is empty or is not such a number
 */
std::optional<int64_t> ParseIniInteger(QStringView text);

/**
 * The leading decimal number of a text, as the C runtime's atoi reads it: leading white space
 * and a sign accepted, reading stops at the first non-digit, 0 when there is no number.
 * Values beyond 32 bits saturate.
 */
int32_t LeadingInt(QStringView text);
