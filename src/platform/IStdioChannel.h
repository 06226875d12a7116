#pragma once

#include <QByteArray>

#include <functional>

/** The byte streams to and from the program that started this one: standard input and output. */
class IStdioChannel
{
public:
    virtual ~IStdioChannel() = default;

    /**
     * Calls received with what arrives on standard input, and ended once when it closes, on the
     * thread that called Start, from its event loop.
     */
    virtual void Start(std::function<void(const QByteArray&)> received, std::function<void()> ended) = 0;
    /** Writes all of bytes to standard output. @return false when the reader is gone */
    virtual bool Write(const QByteArray& bytes) = 0;
};
