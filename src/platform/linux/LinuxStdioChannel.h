#pragma once

#include "platform/IStdioChannel.h"

#include <QSocketNotifier>

#include <memory>

/** Standard input and output as file descriptors 0 and 1, read when the event loop sees data. */
class LinuxStdioChannel final : public IStdioChannel
{
public:
    LinuxStdioChannel();
    ~LinuxStdioChannel() override;

    void Start(std::function<void(const QByteArray&)> received, std::function<void()> ended) override;
    bool Write(const QByteArray& bytes) override;

private:
    void read();

    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(const QByteArray&)> m_received;
    std::function<void()> m_ended;
};
