#pragma once

#include <QByteArray>

#include <ostream>

/** GoogleTest shows a QByteArray as its text rather than as raw bytes. */
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}
