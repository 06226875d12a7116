#pragma once

#include "platform/ITcpProbe.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/**
 * TCP connects with scripted outcomes, on a clock of the script's own that Receive moves on instead
 * of waiting. Shared by every probe made from it; fill it before a pass, read it after joining.
 */
class FakeTcpProbe final : public ITcpProbe
{
public:
    /** How one connect ends. */
    struct Answer {
        /** After this many milliseconds it ends; -1: it never does. */
        int32_t milliseconds = -1;
        /** 0: connected; otherwise the system's code, as ECONNREFUSED. */
        int errorCode = 0;
    };

    struct Connect {
        QString address;
        uint16_t port;
    };

    struct Script {
        /** Per address, the outcomes of its connects in turn; a connect without one never ends. */
        std::map<QString, std::deque<Answer>> answers;
        /** Set: Open fails for this reason. */
        std::optional<QString> openFailure;
        Clock::time_point now = Clock::time_point() + std::chrono::hours(1);

        std::vector<Connect> connects;
        int opens = 0;
        int cancels = 0;
    };

    explicit FakeTcpProbe(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }

    std::optional<QString> Open() override
    {
        ++m_script->opens;
        return m_script->openFailure;
    }

    Clock::time_point Now() const override { return m_script->now; }

    int Start(uint32_t token, const QString& address, uint16_t port) override
    {
        m_script->connects.push_back({ address, port });
        auto& answers = m_script->answers[address];
        if (!answers.empty()) {
            const Answer answer = answers.front();
            answers.pop_front();
            if (answer.milliseconds >= 0) {
                const Clock::time_point end = m_script->now + std::chrono::milliseconds(answer.milliseconds);
                m_due.emplace(end, TcpProbeOutcome { token, answer.errorCode, end });
            }
        }
        return 0;
    }

    std::vector<TcpProbeOutcome> Receive(Clock::time_point deadline) override
    {
        Clock::time_point& now = m_script->now;
        if (!m_woken.exchange(false)) {
            const Clock::time_point until = std::max(now, deadline);
            now = !m_due.empty() && m_due.begin()->first <= until ? std::max(now, m_due.begin()->first) : until;
        }
        std::vector<TcpProbeOutcome> ended;
        while (!m_due.empty() && m_due.begin()->first <= now) {
            ended.push_back(m_due.begin()->second);
            m_due.erase(m_due.begin());
        }
        return ended;
    }

    void Cancel(uint32_t token) override
    {
        ++m_script->cancels;
        std::erase_if(m_due, [token](const auto& due) { return due.second.token == token; });
    }

    void Wake() override { m_woken = true; }
    void Close() override { }

    /** A factory for PingPass: a new probe on the same script for every pass. */
    static std::function<std::unique_ptr<ITcpProbe>()> Factory(std::shared_ptr<Script> script)
    {
        return [script] { return std::make_unique<FakeTcpProbe>(script); };
    }

private:
    std::shared_ptr<Script> m_script;
    std::multimap<Clock::time_point, TcpProbeOutcome> m_due;
    std::atomic<bool> m_woken { false };
};
