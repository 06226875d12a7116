#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

/**
 * The main window as a worker sees it: a message is a call of one of the listener's
 * operations that runs later on the receiver's thread. The receiver must outlive the worker,
 * which its owner guarantees by joining the worker first.
 */
template <class Listener>
class MessageTarget final
{
public:
    MessageTarget() = default;
    MessageTarget(QObject* receiver, Listener* listener)
        : m_receiver(receiver)
        , m_listener(listener)
    {
    }

    bool IsSet() const { return m_receiver != nullptr; }

    template <class... Parameters, class... Values>
    void Post(void (Listener::*message)(Parameters...), Values... values) const
    {
        if (!m_receiver) {
            return;
        }
        QMetaObject::invokeMethod(
            m_receiver,
            [listener = m_listener, message, ... values = std::move(values)]() mutable {
                (listener->*message)(std::move(values)...);
            },
            Qt::QueuedConnection);
    }

private:
    QObject* m_receiver = nullptr;
    Listener* m_listener = nullptr;
};
