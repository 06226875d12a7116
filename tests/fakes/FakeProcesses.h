/*
 * Answers questions about processes from containers the test fills, and notes the calls that would
 * act on a real process.
 */
#pragma once

#include "platform/IProcesses.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

/** Processes that exist only by id; waiting for or terminating one records it. */
class FakeProcesses final : public IProcesses
{
public:
    bool WaitForExit(int64_t pid) override
    {
        waitedFor.push_back(pid);
        /* Returns at once and leaves the id in place, unlike Terminate: with 7 in running,
           Terminate(7) succeeds once, and after that both calls return false for 7. */
        return running.count(pid) != 0;
    }

    std::optional<std::vector<ProcessInfo>> List() const override { return listed; }

    bool Terminate(int64_t pid) override
    {
        terminated.push_back(pid);
        return running.erase(pid) != 0;
    }

    std::vector<int64_t> Children(int64_t /*pid*/) const override { return {}; }

    bool ListensOn(int64_t pid, uint16_t port) const override { return listening.count({ pid, port }) != 0; }

    std::optional<PortHolder> ListenerOn(uint16_t port) const override
    {
        const auto found = holders.find(port);
        /* The optional is spelled out because nullopt and a bare PortHolder have no common type
           for the conditional. */
        return found == holders.end() ? std::nullopt : std::optional<PortHolder>(found->second);
    }

    void TieToThisProcess(QProcess& /*process*/, bool lowPriority) override { tiedLowPriority.push_back(lowPriority); }

    std::set<int64_t> running;
    std::vector<int64_t> waitedFor;
    /* Starts as a present but empty list; a test assigns nullopt to make List return nothing. */
    std::optional<std::vector<ProcessInfo>> listed = std::vector<ProcessInfo> {};
    std::vector<int64_t> terminated;
    std::set<std::pair<int64_t, uint16_t>> listening;
    std::map<uint16_t, PortHolder> holders;
    std::vector<bool> tiedLowPriority;
};
