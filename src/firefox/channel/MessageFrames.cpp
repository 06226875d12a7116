#include "firefox/channel/MessageFrames.h"

void MessageFrames::Append(QByteArrayView bytes)
{
    if (!m_broken) {
        m_buffer.append(bytes);
    }
}

std::optional<QByteArray> MessageFrames::Next()
{
    if (m_broken) {
        return std::nullopt;
    }
    const qsizetype end = m_buffer.indexOf('\0');
    if (end < 0 || end >= MaxMessageBytes) {
        if (end >= MaxMessageBytes || m_buffer.size() >= MaxMessageBytes) {
            m_broken = true;
            m_buffer.clear();
        }
        return std::nullopt;
    }
    QByteArray message = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    return message;
}

QByteArray MessageFrames::Encode(QByteArrayView text)
{
    if (text.size() + 1 > MaxMessageBytes || text.contains('\0')) {
        return {};
    }
    QByteArray frame = text.toByteArray();
    frame += '\0';
    return frame;
}
