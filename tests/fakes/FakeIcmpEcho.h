#pragma once

#include "platform/IIcmpEcho.h"

#include <algorithm>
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
 * Echo with scripted answers, on a clock of the script's own: where a real socket would wait,
 * Receive moves the clock on to the next arrival or to its deadline, so that time-outs cost no
 * time. The script is shared by every echo made from it, so that a test can follow the echoes that
 * a worker makes for itself; fill it before a pass, read it after joining.
 */
class FakeIcmpEcho final : public IIcmpEcho
{
public:
    /** What comes back for one request. */
    struct Answer {
        /** After this many milliseconds its reply comes; -1: none comes. */
        int32_t milliseconds = -1;
        /** Not 0: instead of a reply, an error about the request comes at once. */
        int errorCode = 0;
        /** How many times the reply comes. */
        int copies = 1;
        /** Not 0: the request cannot be sent, with this code. */
        int sendError = 0;
    };

    /** A reply that answers none of our requests, though it looks much like the answer to one. */
    struct Stray {
        /** It comes after the request to this address ... */
        QString after {};
        /** ... of this number, counting that address's requests from 1, ... */
        size_t echo = 1;
        /** ... this many milliseconds after that was sent. */
        int32_t milliseconds = 0;
        /** From this address; empty: the request's. */
        QString address {};
        int identifierChange = 0;
        int sequenceChange = 0;
    };

    struct Request {
        QString address {};
        QByteArray payload;
        uint16_t sequence;
        Clock::time_point sent;
    };

    struct Script {
        /** Per address, the answers to its requests in turn; a request without one is not answered. */
        std::map<QString, std::deque<Answer>> answers;
        std::vector<Stray> strays;
        /** Set: Open fails for this reason. */
        std::optional<QString> openFailure;
        /** Runs on the echo's thread after each request; number counts the script's requests from 1. */
        std::function<void(const QString& address, size_t number)> afterEcho;
        uint16_t identifier = 0x5A5A;
        /** Set: with nothing to come before its deadline, Receive waits in earnest, for Wake. */
        bool waitForWake = false;
        Clock::time_point now = Clock::time_point() + std::chrono::hours(1);

        std::vector<Request> requests;
        int opens = 0;
        int closes = 0;

        /** Waits until this many echoes made from the script are gone; false after a minute. */
        bool WaitForReleased(int count)
        {
            std::unique_lock guard(lock);
            return changed.wait_for(guard, std::chrono::minutes(1), [&] { return released >= count; });
        }

        /** Waits until a Receive waits for Wake; false after a minute. */
        bool WaitUntilWaiting()
        {
            std::unique_lock guard(lock);
            return changed.wait_for(guard, std::chrono::minutes(1), [&] { return waiting > 0; });
        }

        std::mutex lock;
        std::condition_variable changed;
        int released = 0;
        int waiting = 0;
    };

    explicit FakeIcmpEcho(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    ~FakeIcmpEcho() override
    {
        {
            std::lock_guard guard(m_script->lock);
            ++m_script->released;
        }
        m_script->changed.notify_all();
    }
    FakeIcmpEcho(const FakeIcmpEcho&) = delete;
    FakeIcmpEcho& operator=(const FakeIcmpEcho&) = delete;

    std::optional<QString> Open() override
    {
        ++m_script->opens;
        return m_script->openFailure;
    }

    uint16_t Identifier() const override { return m_script->identifier; }
    Clock::time_point Now() const override { return m_script->now; }

    int Send(const QString& address, uint16_t sequence, const QByteArray& payload) override
    {
        Script& script = *m_script;
        script.requests.push_back({ address, payload, sequence, script.now });
        Answer answer;
        if (auto& answers = script.answers[address]; !answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        const IcmpEchoReply reply { address, script.identifier, sequence, answer.errorCode, script.now };
        if (answer.sendError == 0) {
            if (answer.errorCode != 0) {
                m_due.emplace(script.now, reply);
            } else if (answer.milliseconds >= 0) {
                for (int i = 0; i < answer.copies; ++i) {
                    m_due.emplace(script.now + std::chrono::milliseconds(answer.milliseconds), reply);
                }
            }
            const auto sentThere = [&] {
                return static_cast<size_t>(std::count_if(script.requests.begin(),
                                                         script.requests.end(),
                                                         [&](const Request& r) { return r.address == address; }));
            };
            for (const Stray& stray : script.strays) {
                if (stray.after == address && stray.echo == sentThere()) {
                    IcmpEchoReply other = reply;
                    other.address = stray.address.isEmpty() ? address : stray.address;
                    other.identifier = static_cast<uint16_t>(reply.identifier + stray.identifierChange);
                    other.sequence = static_cast<uint16_t>(reply.sequence + stray.sequenceChange);
                    m_due.emplace(script.now + std::chrono::milliseconds(stray.milliseconds), other);
                }
            }
        }
        if (script.afterEcho) {
            script.afterEcho(address, script.requests.size());
        }
        return answer.sendError;
    }

    std::vector<IcmpEchoReply> Receive(Clock::time_point deadline) override
    {
        Script& script = *m_script;
        {
            std::unique_lock guard(script.lock);
            if (!m_woken) {
                const Clock::time_point until = std::max(script.now, deadline);
                if (!m_due.empty() && m_due.begin()->first <= until) {
                    script.now = std::max(script.now, m_due.begin()->first);
                } else if (script.waitForWake) {
                    ++script.waiting;
                    script.changed.notify_all();
                    script.changed.wait(guard, [this] { return m_woken; });
                    --script.waiting;
                } else {
                    script.now = until;
                }
            }
            m_woken = false;
        }
        std::vector<IcmpEchoReply> replies;
        while (!m_due.empty() && m_due.begin()->first <= script.now) {
            replies.push_back(m_due.begin()->second);
            replies.back().arrival = m_due.begin()->first;
            m_due.erase(m_due.begin());
        }
        return replies;
    }

    void Wake() override
    {
        {
            std::lock_guard guard(m_script->lock);
            m_woken = true;
        }
        m_script->changed.notify_all();
    }

    void Close() override { ++m_script->closes; }

    /** A factory for PingPass: a new echo on the same script for every pass. */
    static std::function<std::unique_ptr<IIcmpEcho>()> Factory(std::shared_ptr<Script> script)
    {
        return [script] { return std::make_unique<FakeIcmpEcho>(script); };
    }

private:
    std::shared_ptr<Script> m_script;
    // What is still to come, by arrival; equal arrivals in the order they were scripted.
    std::multimap<Clock::time_point, IcmpEchoReply> m_due;
    bool m_woken = false;
};
