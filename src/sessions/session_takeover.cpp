#include "sessions/session_takeover.h"

#include "platform/regular_files.h"
#include "sessions/session_id.h"
#include "sessions/session_store.h"
#include "json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <thread>

namespace ostley::sessions {

namespace fs = std::filesystem;

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(200);
constexpr auto StopWait = std::chrono::seconds(5);

bool is_coding_agent(std::string command_line)
{
    std::ranges::transform(command_line, command_line.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto node = command_line.find("node");
    auto script = command_line.find("nestrel-agent.mjs");
    return node != std::string::npos && script != std::string::npos && node < script;
}

// Waits up to `wait` for the lock to stop naming a live holder; true when it did.
bool holder_went(fs::path const& lock, std::string_view host, ProcessControl& processes, std::chrono::milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        if (!std::holds_alternative<LockLiveHere>(read_session_lock(lock, host, processes)))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

}

std::optional<platform::ProcessId> SystemProcesses::is_alive(int pid, std::string_view start)
{
    auto live = platform::process_start_time(pid);
    if (!live)
        return std::nullopt;
    if (!start.empty()) {
        std::uint64_t recorded = 0;
        auto [end, error] = std::from_chars(start.data(), start.data() + start.size(), recorded);
        if (error != std::errc {} || end != start.data() + start.size() || recorded != *live)
            return std::nullopt;
    }
    platform::ProcessId process { pid, live };
    // A process that has ended but not been reaped keeps its pid and no arguments.
    if (command_line(process).empty())
        return std::nullopt;
    return process;
}

std::string SystemProcesses::command_line(platform::ProcessId const& process) { return platform::process_command_line(process); }

void SystemProcesses::kill_tree(platform::ProcessId const& process, bool force)
{
    if (force)
        platform::kill_process_tree(process);
    else
        platform::terminate_process_tree(process);
}

LockState read_session_lock(fs::path const& lock, std::string_view host, ProcessControl& processes)
{
    auto text = platform::read_regular_file(lock);
    if (!text)
        return LockFree {};
    auto value = json::parse_value(*text);
    if (!value)
        return LockFree {};
    auto const* named = value->find("host");
    if (!named || !named->is_string() || named->as_string().empty())
        return LockFree {};
    if (named->as_string() != host)
        return LockOtherHost {};
    auto const* pid = value->find("pid");
    if (!pid || pid->kind() != json::Kind::PosInt || pid->as_u64() < 1 || pid->as_u64() > 2147483647)
        return LockFree {};
    auto const* start = value->find("start");
    std::string_view recorded = start && start->is_string() ? std::string_view(start->as_string()) : std::string_view();
    if (auto holder = processes.is_alive(int(pid->as_u64()), recorded))
        return LockLiveHere { *holder };
    return LockFree {};
}

Result<void> take_over_session(fs::path const& lock, std::string_view host, ProcessControl& processes, std::chrono::milliseconds wait)
{
    auto state = read_session_lock(lock, host, processes);
    if (std::holds_alternative<LockOtherHost>(state))
        return fail("this session is open on another computer. Close it there first.");
    auto const* live = std::get_if<LockLiveHere>(&state);
    if (!live)
        return {};
    auto holder = live->holder;
    if (!is_coding_agent(processes.command_line(holder)))
        return fail("another program holds this session. Close it, then try again.");
    processes.kill_tree(holder, false);
    if (holder_went(lock, host, processes, wait))
        return {};
    processes.kill_tree(holder, true);
    if (holder_went(lock, host, processes, wait))
        return {};
    return fail("the other run did not stop. Try again in a moment.");
}

Result<void> take_over_by_id(std::string_view id)
{
    if (!is_session_id(id))
        return fail("not a session id");
    auto folder = agent_sessions_dir();
    if (!folder)
        return {};
    SystemProcesses processes;
    return take_over_session(*folder / fmt::format("{}.lock", id), host_name(), processes, StopWait);
}

}
