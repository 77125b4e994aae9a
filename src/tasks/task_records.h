#pragma once

// The task registry's records: tasks.json (`Manifest` of `Entry`), a task's identity, window and
// pause, the live-task list and the words of a task's status.

#include "base/result.h"
#include "sessions/provenance_records.h"
#include "shell/task_window_records.h"
#include "json/record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

// The identity of a task, flattened into every record that describes one.
struct LiveInfo {
    std::string task_id;
    std::string prompt;
    std::string cwd;
    std::string workspace;
    std::string branch;
    std::string isolation; // "worktree" or "shared"
    std::string perm; // "manual" or "auto"
};

enum class TaskStatus : std::uint8_t { Running, NeedsYou, Waiting, Done, Failed, Stopped, Paused, Merged, Discarded };

// The first three statuses are live: an agent process may still run. The others are final.
constexpr bool is_final(TaskStatus status)
{
    return status != TaskStatus::Running && status != TaskStatus::NeedsYou && status != TaskStatus::Waiting;
}

constexpr bool is_live(TaskStatus status)
{
    return !is_final(status);
}

enum class PauseCause : std::uint8_t { Sleep, Shutdown, Quit, Idle, Network, Interrupted };

enum class TaskStopCause : std::uint8_t { User, Quit };

struct Pause {
    PauseCause cause { PauseCause::Interrupted };
    std::uint64_t at { 0 }; // seconds since 1970
};

// One task of tasks.json.
struct Entry {
    LiveInfo live;
    std::optional<std::uint32_t> pid;
    std::optional<std::string> pid_start_time;
    std::uint64_t revision { 0 };
    TaskStatus status { TaskStatus::Running };
    std::optional<shell::WindowDesc> window;
    sessions::Provenance provenance;
    std::optional<TaskStopCause> stop_cause;
    bool prov_cached { false }; // true when `touched` and `session` are final
    std::optional<std::uint64_t> started_at;
    std::optional<Pause> pause;
    bool pausing { false };
    std::vector<std::string> incomplete; // the agent's unfinished actions when the task paused
};

// The whole of tasks.json.
struct Manifest {
    std::uint32_t version { 1 };
    std::vector<Entry> tasks; // newest registration first
};

// One item of `list_live_tasks`.
struct LiveTaskItem {
    LiveInfo live;
    std::uint64_t next_seq { 0 };
    std::vector<std::string> touched;
    std::optional<std::uint64_t> started_at;
};

// The saved tasks of tasks.json. A missing file holds none. A file that cannot be read, does not read
// as a `Manifest` or has a version other than 1 holds none either, and is first renamed to
// "tasks.json.bad-<now_seconds>" beside it, so that the next save does not overwrite the tasks it
// may still hold.
Manifest load_manifest(std::filesystem::path const& path, std::uint64_t now_seconds);

// Writes tasks.json in the pretty form, through a temporary file and a rename.
Result<void> save_manifest(std::filesystem::path const& path, Manifest const& manifest);

// The pause cause of an agent line of type "paused": only a `cause` that is a string holding one of
// the words exactly gives one.
std::optional<PauseCause> agent_pause_cause(json::Value const& line);
// The same for the `cause` member itself.
std::optional<PauseCause> pause_cause_of(json::Value const& cause);


}

template<> struct ostley::json::Describe<ostley::tasks::LiveInfo> {
    using L = ostley::tasks::LiveInfo;
    static constexpr std::string_view name = "LiveInfo";
    static constexpr auto fields = std::tuple {
        field("task_id", &L::task_id),
        field("prompt", &L::prompt),
        field("cwd", &L::cwd),
        field("workspace", &L::workspace),
        field("branch", &L::branch),
        field("isolation", &L::isolation),
        field("perm", &L::perm),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::TaskStatus> {
    using S = ostley::tasks::TaskStatus;
    static constexpr std::string_view name = "TaskStatus";
    static constexpr auto words = std::array {
        word(S::Running, "running"),
        word(S::NeedsYou, "needs_you"),
        word(S::Waiting, "waiting"),
        word(S::Done, "done"),
        word(S::Failed, "failed"),
        word(S::Stopped, "stopped"),
        word(S::Paused, "paused"),
        word(S::Merged, "merged"),
        word(S::Discarded, "discarded"),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::PauseCause> {
    using C = ostley::tasks::PauseCause;
    static constexpr std::string_view name = "PauseCause";
    static constexpr auto words = std::array {
        word(C::Sleep, "sleep"),
        word(C::Shutdown, "shutdown"),
        word(C::Quit, "quit"),
        word(C::Idle, "idle"),
        word(C::Network, "network"),
        word(C::Interrupted, "interrupted"),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::TaskStopCause> {
    using C = ostley::tasks::TaskStopCause;
    static constexpr std::string_view name = "TaskStopCause";
    static constexpr auto words = std::array { word(C::User, "user"), word(C::Quit, "quit") };
};

template<> struct ostley::json::Describe<ostley::tasks::Pause> {
    using P = ostley::tasks::Pause;
    static constexpr std::string_view name = "Pause";
    static constexpr auto fields = std::tuple { field("cause", &P::cause), field("at", &P::at) };
};

template<> struct ostley::json::Describe<ostley::tasks::Entry> {
    using E = ostley::tasks::Entry;
    static constexpr std::string_view name = "Entry";
    static constexpr auto fields = std::tuple {
        flatten(&E::live),
        field("pid", &E::pid),
        field("pid_start_time", &E::pid_start_time),
        field("revision", &E::revision),
        field("status", &E::status),
        field("window", &E::window),
        flatten(&E::provenance),
        field("stop_cause", &E::stop_cause, { .omit = Omit::WhenAbsent }),
        field("prov_cached", &E::prov_cached, { .missing = Missing::Default }),
        field("started_at", &E::started_at, { .omit = Omit::WhenAbsent }),
        field("pause", &E::pause, { .omit = Omit::WhenAbsent }),
        field("pausing", &E::pausing, { .omit = Omit::WhenFalse, .missing = Missing::Default }),
        field("incomplete", &E::incomplete, { .omit = Omit::WhenEmpty, .missing = Missing::Default }),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::Manifest> {
    using M = ostley::tasks::Manifest;
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::tuple { field("version", &M::version), field("tasks", &M::tasks) };
};

template<> struct ostley::json::Describe<ostley::tasks::LiveTaskItem> {
    using I = ostley::tasks::LiveTaskItem;
    static constexpr std::string_view name = "LiveTaskItem";
    static constexpr auto fields = std::tuple {
        flatten(&I::live),
        field("next_seq", &I::next_seq),
        field("touched", &I::touched),
        field("started_at", &I::started_at, { .omit = Omit::WhenAbsent }),
    };
};
