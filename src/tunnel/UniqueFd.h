/*
 * Ties a descriptor to one object at a time: a move hands on the duty to close it and leaves -1,
 * meaning none, behind.
 */
#pragma once

#include <unistd.h>

#include <utility>

/** Owns one file descriptor and closes it once. */
class UniqueFd final
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.Release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    /* The caller must close the returned descriptor from now on. */
    int Release() { return std::exchange(m_fd, -1); }
    /* Expects a descriptor other than the one held, which is closed first. */
    void Reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
