#pragma once

#include "IProcesses.h"

#include <set>
#include <vector>

/** Processes that exist only by id; waiting for one records the wait. */
class FakeProcesses final : public IProcesses
{
public:
    bool WaitForExit(int64_t pid) override
    {
        waitedFor.push_back(pid);
        return running.count(pid) != 0;
    }

    std::set<int64_t> running;
    std::vector<int64_t> waitedFor;
};
