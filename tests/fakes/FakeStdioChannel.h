/*
 * Joins a test to the code under test by calling the stored handlers directly, on the test's own
 * stack.
 */
#pragma once

#include "platform/IStdioChannel.h"

#include <QByteArrayList>

/** Standard input that the test feeds, and standard output that it reads. */
class FakeStdioChannel final : public IStdioChannel
{
public:
    /* Must come before Feed or End, since calling an empty std::function throws. */
    void Start(std::function<void(const QByteArray&)> received, std::function<void()> ended) override
    {
        m_received = std::move(received);
        m_ended = std::move(ended);
    }

    bool Write(const QByteArray& bytes) override
    {
        /* The bytes are kept even when readerGone makes the call report failure. */
        written += bytes;
        return !readerGone;
    }

    void Feed(const QByteArray& bytes) { m_received(bytes); }
    void End() { m_ended(); }

    QByteArray written;
    bool readerGone = false;

private:
    std::function<void(const QByteArray&)> m_received;
    std::function<void()> m_ended;
};
