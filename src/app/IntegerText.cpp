/*
 * Offers a strict reader, which rejects the whole text over one stray character, and a lenient
 * one, which keeps the digits it finds and never fails.
 */
#include "app/IntegerText.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

std::optional<int64_t> ParseIniInteger(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > 63) {
        return std::nullopt;
    }
    const char* begin = bytes.constData();
    char* end = nullptr;
    errno = 0;
    long long value = 0;
    // The prefix is skipped by hand and the rest read in base 16: "0x1F" gives 31, and "0x" alone
    // gives nothing.
    if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        if (begin[2] == '\0') {
            return std::nullopt;
        }
        value = std::strtoll(begin + 2, &end, 16);
    } else {
        value = std::strtoll(begin, &end, 10);
    }
    if (*end != '\0' || end == begin) {
        return std::nullopt;
    }
    return value;
}

int32_t LeadingInt(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Capping at 2147483648 in each step keeps the 64-bit product from overflowing, however
        // many digits follow. One above INT32_MAX is needed so that "-2147483648" survives the
        // negation; a positive value is cut to 2147483647 below.
        value = std::min<int64_t>(value * 10 + (text[i].unicode() - u'0'), int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
