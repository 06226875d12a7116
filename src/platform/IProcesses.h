#pragma once

#include <cstdint>

/** Operating-system processes that this program did not necessarily start. */
class IProcesses
{
public:
    virtual ~IProcesses() = default;

    /**
     * Waits without time-out until the process ends.
     * @return false when no such process could be opened (nothing was waited for)
     */
    virtual bool WaitForExit(int64_t pid) = 0;
};
