#pragma once

#include <chrono>

/** A point in time that a step of the tunnel must finish by. */
class Deadline final
{
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_end(std::chrono::steady_clock::now() + limit)
    {
    }

    /** Milliseconds left, rounded up so that a wait does not end just before the deadline; 0 once it has passed. */
    int RemainingMs() const
    {
        const auto left = m_end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return 0;
        }
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

    bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};
