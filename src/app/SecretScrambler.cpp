/*
 * Hides a text by reversible steps: UTF-16 code units become bytes, the key is mixed in with XOR,
 * some bytes swap places, and each byte is shifted by the length plus its position before Base64
 * encoding. Unscramble undoes the steps in the opposite order, so a change to one step or to the
 * key makes stored secrets unreadable.
 */
#include "app/SecretScrambler.h"

#include "app/Base64.h"

#include <QByteArray>

#include <utility>

namespace {

// Its own inverse, since it touches each pair once: in 8 bytes, 0 swaps with 7 and 2 with 5.
void reverseSwap(QByteArray& b)
{
    const qsizetype r = b.size();
    for (qsizetype i = 0; i < r / 2; i += 2) {
        std::swap(b[i], b[r - 1 - i]);
    }
}

} // namespace

SecretScrambler::SecretScrambler(QString key)
    : m_key(std::move(key))
{
}

void SecretScrambler::mixWithKey(QByteArray& bytes) const
{
    // An empty key would make the remainder below divide by zero.
    if (m_key.isEmpty()) {
        return;
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ (m_key[i % m_key.size()].unicode() & 0xFF));
    }
}

QString SecretScrambler::Scramble(const QString& text) const
{
    if (text.isEmpty()) {
        return {};
    }
    QByteArray b;
    b.reserve(text.size() * 2);
    for (const QChar unit : text) {
        b.append(static_cast<char>(unit.unicode() & 0xFF));
        b.append(static_cast<char>(unit.unicode() >> 8));
    }
    mixWithKey(b);
    reverseSwap(b);
    const qsizetype r = b.size();
    for (qsizetype i = 0; i < r; ++i) {
        // The sum wraps to 8 bits: bytes 00 41 become 02 44, as the length is 2.
        b[i] = static_cast<char>(static_cast<uint8_t>(b[i]) + r + i);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(b.constData());
    return QString::fromStdString(Base64EncodeUnpadded({ data, static_cast<size_t>(r) }));
}

QString SecretScrambler::Unscramble(const QString& text) const
{
    if (text.isEmpty()) {
        return {};
    }
    const std::vector<uint8_t> decoded = Base64DecodeLenient(text.toStdString());
    QByteArray b(reinterpret_cast<const char*>(decoded.data()), static_cast<qsizetype>(decoded.size()));
    const qsizetype m = b.size();
    for (qsizetype i = 0; i < m; ++i) {
        b[i] = static_cast<char>(static_cast<uint8_t>(b[i]) - m - i);
    }
    reverseSwap(b);
    mixWithKey(b);
    QString result;
    result.reserve(m / 2);
    // An odd last byte has no partner and is dropped.
    for (qsizetype i = 0; i + 1 < m; i += 2) {
        result.append(QChar(static_cast<char16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8)));
    }
    return result;
}
