/*
 * Gathers stream bytes in m_buffer and cuts one frame from its front per call of Next, so a caller
 * repeats Next until it gets Incomplete. An oversized length breaks the codec for good: later
 * bytes are dropped and Next keeps returning Oversized.
 */
#include "firefox/host/NativeMessageCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstring>

namespace {

constexpr qsizetype LengthBytes = sizeof(quint32);

} // namespace

void NativeMessageCodec::Append(QByteArrayView bytes)
{
    if (!m_broken) {
        m_buffer.append(bytes);
    }
}

NativeMessageCodec::Result NativeMessageCodec::Next()
{
    if (m_broken) {
        return { Status::Oversized, {} };
    }
    if (m_buffer.size() < LengthBytes) {
        return {};
    }
    quint32 length = 0;
    std::memcpy(&length, m_buffer.constData(), LengthBytes);
    if (length > MaxMessageBytes) {
        // Skipping it would mean reading up to 4 GiB of a stream that is most likely garbage.
        m_broken = true;
        m_buffer.clear();
        return { Status::Oversized, {} };
    }
    // A length of 13 needs 17 bytes in the buffer; with 16 nothing is consumed and the length is
    // read again next time.
    if (m_buffer.size() < LengthBytes + qsizetype(length)) {
        return {};
    }
    const QByteArray json = m_buffer.sliced(LengthBytes, length);
    // Taken out before parsing, so after bad JSON the next call starts at the following frame.
    m_buffer.remove(0, LengthBytes + length);

    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return { Status::BadJson, {} };
    }
    return { Status::Message, document.object() };
}

QByteArray NativeMessageCodec::Encode(const QJsonObject& message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const quint32 length = quint32(json.size());
    QByteArray frame(LengthBytes, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, LengthBytes);
    return frame + json;
}
