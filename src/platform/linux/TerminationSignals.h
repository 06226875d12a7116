#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

/** Turns SIGINT and SIGTERM into a Qt signal on the thread that made this object. */
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    TerminationSignals();
    ~TerminationSignals() override;

Q_SIGNALS:
    void Received(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
