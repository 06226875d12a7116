#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

/**
 * The channel's messages on a byte stream: 8-bit text ended by one zero byte. The hello
 * ("SvoFFextStart") and its answer ("SvoServerOK"), the client's commands ("SvoCommand:" host ":"
 * port) and the host's word on each ("SvoAck:" or "SvoRefused:" host ":" port).
 */
class MessageFrames final
{
public:
    /** A message, its zero byte included, is never longer. */
    static constexpr qsizetype MaxMessageBytes = 100;

    static constexpr QByteArrayView Hello = "SvoFFextStart";
    static constexpr QByteArrayView Answer = "SvoServerOK";
    static constexpr QByteArrayView CommandPrefix = "SvoCommand:";
    static constexpr QByteArrayView AckPrefix = "SvoAck:";
    static constexpr QByteArrayView RefusedPrefix = "SvoRefused:";

    void Append(QByteArrayView bytes);
    /** The next whole message without its zero byte; nothing when none is whole or the stream is broken. */
    std::optional<QByteArray> Next();
    /** A message longer than MaxMessageBytes came: nothing more of the stream can be trusted. */
    bool IsBroken() const { return m_broken; }

    /** @return the message with its zero byte; empty when it is too long or holds a zero byte */
    static QByteArray Encode(QByteArrayView text);

private:
    QByteArray m_buffer;
    bool m_broken = false;
};
