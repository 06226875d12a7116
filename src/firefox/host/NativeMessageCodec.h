#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

/**
 * Firefox's native messaging frames on a byte stream: a 4-byte length in the machine's byte
 * order, then that many bytes of UTF-8 JSON.
 */
class NativeMessageCodec final
{
public:
    /** Firefox sends at most this much to a host; a longer frame is taken as a broken stream. */
    static constexpr qsizetype MaxMessageBytes = 1024 * 1024;

    enum class Status {
        /** No whole frame yet. */
        Incomplete,
        Message,
        /** A whole frame that is not a JSON object; it is skipped. */
        BadJson,
        /** A frame longer than MaxMessageBytes; the stream cannot be read on. */
        Oversized,
    };

    struct Result {
        Status status = Status::Incomplete;
        QJsonObject message;
    };

    void Append(QByteArrayView bytes);
    /** The next frame from what was appended. */
    Result Next();
    /** True while part of a frame is waiting for the rest. */
    bool IsMidMessage() const { return !m_buffer.isEmpty(); }

    static QByteArray Encode(const QJsonObject& message);

private:
    QByteArray m_buffer;
    bool m_broken = false;
};
