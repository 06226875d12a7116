/*
 * Declares the Linux class behind IProcesses, addressed by 64-bit process ids; List and ListenerOn
 * return optionals, so no answer differs from an empty one.
 */
#pragma once

#include "platform/IProcesses.h"

class LinuxProcesses final : public IProcesses
{
public:
    bool WaitForExit(int64_t pid) override;
    std::optional<std::vector<ProcessInfo>> List() const override;
    bool Terminate(int64_t pid) override;
    std::vector<int64_t> Children(int64_t pid) const override;
    bool ListensOn(int64_t pid, uint16_t port) const override;
    std::optional<PortHolder> ListenerOn(uint16_t port) const override;
    void TieToThisProcess(QProcess& process, bool lowPriority) override;
};
