#pragma once

#include "platform/IIcmpEcho.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/**
 * Echo with scripted answers. The script is shared by every echo made from it, so that a test can
 * follow the echoes that a worker makes for itself; fill it before a pass, read it after joining.
 */
class FakeIcmpEcho final : public IIcmpEcho
{
public:
    /** The code of an echo that nothing was scripted for. */
    static constexpr int UnscriptedCode = 9999;

    struct Request {
        QString address;
        QByteArray payload;
        int timeoutMilliseconds;
    };

    struct Script {
        /** Per address, the answers to its echoes in turn. */
        std::map<QString, std::deque<IcmpEchoResult>> answers;
        /** Set: Open fails for this reason. */
        std::optional<QString> openFailure;
        /** Runs on the echo's thread after each echo; number counts the script's echoes from 1. */
        std::function<void(const QString& address, size_t number)> afterEcho;

        std::vector<Request> requests;
        int opens = 0;
        int closes = 0;

        /** Waits until this many echoes made from the script are gone; false after a minute. */
        bool WaitForReleased(int count)
        {
            std::unique_lock guard(m_lock);
            return m_changed.wait_for(guard, std::chrono::minutes(1), [&] { return m_released >= count; });
        }

        void Released()
        {
            {
                std::lock_guard guard(m_lock);
                ++m_released;
            }
            m_changed.notify_all();
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        int m_released = 0;
    };

    explicit FakeIcmpEcho(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    ~FakeIcmpEcho() override { m_script->Released(); }
    FakeIcmpEcho(const FakeIcmpEcho&) = delete;
    FakeIcmpEcho& operator=(const FakeIcmpEcho&) = delete;

    std::optional<QString> Open() override
    {
        ++m_script->opens;
        return m_script->openFailure;
    }

    IcmpEchoResult Echo(const QString& address, const QByteArray& payload, int timeoutMilliseconds) override
    {
        m_script->requests.push_back({ address, payload, timeoutMilliseconds });
        IcmpEchoResult result { -1, UnscriptedCode };
        auto& answers = m_script->answers[address];
        if (!answers.empty()) {
            result = answers.front();
            answers.pop_front();
        }
        if (m_script->afterEcho) {
            m_script->afterEcho(address, m_script->requests.size());
        }
        return result;
    }

    void Close() override { ++m_script->closes; }

    /** A factory for PingPass: a new echo on the same script for every pass. */
    static std::function<std::unique_ptr<IIcmpEcho>()> Factory(std::shared_ptr<Script> script)
    {
        return [script] { return std::make_unique<FakeIcmpEcho>(script); };
    }

private:
    std::shared_ptr<Script> m_script;
};
