#pragma once

// Taking over an own session that another run still holds: refused when another computer holds it
// or when the holder on this computer is not the coding agent; otherwise the holder is asked to stop,
// then forced, until its lock no longer names a live process. A process is only ever signalled when
// it is the very process the lock names: its start time must match the one recorded, so a process
// that got the holder's pid after it ended is left alone.

#include "base/result.h"
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace ostley::sessions {

struct LockFree { };
struct LockOtherHost { };
struct LockLiveHere {
    platform::ProcessId holder; // with the start time it was found alive with
};
using LockState = std::variant<LockFree, LockOtherHost, LockLiveHere>;

// The process operations of a take-over; tests put their own in.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // The running process `pid` with its start time, when it runs and (when the lock recorded one)
    // its start time equals `start`; nothing otherwise.
    virtual std::optional<platform::ProcessId> is_alive(int pid, std::string_view start) = 0;
    virtual std::string command_line(platform::ProcessId const& process) = 0;
    virtual void kill_tree(platform::ProcessId const& process, bool force) = 0;
};

// This computer's processes, through /proc and signals: the gentle request is SIGTERM, the forced
// one SIGKILL, each to the holder's whole tree. A recorded start is field 22 of /proc/<pid>/stat.
class SystemProcesses final : public ProcessControl {
public:
    std::optional<platform::ProcessId> is_alive(int pid, std::string_view start) override;
    std::string command_line(platform::ProcessId const& process) override;
    void kill_tree(platform::ProcessId const& process, bool force) override;
};

LockState read_session_lock(std::filesystem::path const& lock, std::string_view host, ProcessControl& processes);

Result<void> take_over_session(
    std::filesystem::path const& lock, std::string_view host, ProcessControl& processes, std::chrono::milliseconds wait);

// The command's body: the lock of own session `id` (a checked session id), this computer's name,
// the system's processes and five seconds per stopping phase.
Result<void> take_over_by_id(std::string_view id);

}
