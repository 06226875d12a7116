#pragma once

#include "IProcesses.h"

class LinuxProcesses final : public IProcesses
{
public:
    bool WaitForExit(int64_t pid) override;
};
