/*
 * Judges addresses and names by their spelling alone, without any lookup. IsHostNameOrAddress
 * tries the two address forms first and applies the host name rules to whatever is left.
 */
#include "app/HostAddress.h"

#include <QHostAddress>
#include <QList>

#include <algorithm>

namespace {

constexpr qsizetype MaxHostNameLength = 253;
constexpr qsizetype MaxLabelLength = 63;

bool isDigits(QStringView text)
{
    // The explicit range admits ASCII digits only, where QChar::isDigit would also take those of
    // other scripts. Empty text is no number.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > MaxLabelLength || label.front() == u'-' || label.back() == u'-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

} // namespace

bool IsIPv4Address(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](QStringView part) {
        // "0" passes, "010" fails on its leading zero and "256" on its range. The length limit
        // comes before toInt, so the conversion cannot overflow.
        return isDigits(part) && part.size() <= 3 && (part.size() == 1 || part.front() != u'0') && part.toInt() <= 255;
    });
}

bool IsIPv6Address(QStringView text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':'
               || c == u'.';
    });
    return plain && text.contains(u':') && QHostAddress(text.toString()).protocol() == QAbstractSocket::IPv6Protocol;
}

bool IsHostNameOrAddress(QStringView text)
{
    if (IsIPv4Address(text) || IsIPv6Address(text)) {
        return true;
    }
    if (text.isEmpty() || text.size() > MaxHostNameLength) {
        return false;
    }
    // An empty label fails, so "a..b" and a trailing dot are refused. "1.2.3" has valid labels but
    // ends in digits and is refused too.
    const QList<QStringView> labels = text.split(u'.');
    // A numeric last label makes the resolver read the whole as an address, in forms of its own.
    return std::all_of(labels.begin(), labels.end(), isLabel) && !isDigits(labels.back());
}
