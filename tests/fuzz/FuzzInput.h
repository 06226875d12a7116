#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>

/** One input as two files: the bytes before the first NUL byte, and those after it (none without one). */
inline std::pair<QByteArray, QByteArray> TwoFiles(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\0');
    return split < 0 ? std::pair { input, QByteArray() } : std::pair { input.left(split), input.mid(split + 1) };
}
