/*
 * Keeps the unsent rest of a piece of data and an offset into it, so a partial send moves no
 * bytes.
 */
#pragma once

#include <cstddef>
#include <vector>

/** Bytes that one side did not take yet. */
class Backlog final
{
public:
    bool Empty() const { return m_done == m_bytes.size(); }
    const char* Data() const { return m_bytes.data() + m_done; }
    size_t Size() const { return m_bytes.size() - m_done; }
    /* Replaces what is held, so it may be called only while the backlog is empty. */
    void Keep(const char* data, size_t size)
    {
        m_bytes.assign(data, data + size);
        m_done = 0;
    }
    void Consume(size_t size)
    {
        m_done += size;
        if (Empty()) {
            m_bytes.clear();
            m_done = 0;
        }
    }

private:
    std::vector<char> m_bytes;
    size_t m_done = 0;
};
