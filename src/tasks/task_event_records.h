#pragma once

// What the task runner sends to the page about tasks: the payloads of `task-output`, `task-done` and
// `task-removed`, the items of `list_restored_tasks`, the result of `run_task`, and the description
// of one attachment in the agent's input. Written only, every key always, absent values as null.

#include "tasks/task_records.h"
#include "worktrees/worktree_records.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostley::tasks {

struct TaskOutputEvent {
    std::string task_id;
    std::string line;
    bool is_err { false };
    std::optional<std::uint64_t> seq; // none when the task is not in the live-task table
    std::uint64_t rev { 0 };
};

struct TaskDoneEvent {
    std::string task_id;
    std::int32_t exit_code { 0 };
    std::uint64_t rev { 0 };
    std::optional<Pause> pause;
    std::string session;
    std::vector<std::string> incomplete;
};

struct TaskRemovedEvent {
    std::string task_id;
};

// A task as restored from tasks.json at start-up.
struct RestoredTask {
    LiveInfo live;
    TaskStatus status { TaskStatus::Running };
    std::uint64_t revision { 0 };
    std::optional<std::int32_t> exit_code;
    std::optional<TaskStopCause> stop_cause;
    std::vector<std::string> touched;
    std::optional<worktrees::MergeRecord> merged;
    std::optional<Pause> pause;
    std::string session;
    std::vector<std::string> incomplete;
    std::optional<std::uint64_t> started_at;
};

// The result of `run_task`.
struct LaunchInfo {
    std::string workspace;
    std::string branch;
    std::string isolation;
    std::string perm;
};

// One attachment as the agent's input describes it. It goes into the input line as a generic value
// (`json::to_value`), so its keys come out sorted: class, mime, name, path.
struct StagedAttachment {
    std::string name;
    std::string path;
    std::string attachment_class; // the key `class`
    std::string mime;
};

}

template<> struct ostley::json::Describe<ostley::tasks::TaskOutputEvent> {
    using E = ostley::tasks::TaskOutputEvent;
    static constexpr std::string_view name = "TaskOutputEvent";
    static constexpr auto fields = std::tuple {
        field("task_id", &E::task_id),
        field("line", &E::line),
        field("is_err", &E::is_err),
        field("seq", &E::seq),
        field("rev", &E::rev),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::TaskDoneEvent> {
    using E = ostley::tasks::TaskDoneEvent;
    static constexpr std::string_view name = "TaskDoneEvent";
    static constexpr auto fields = std::tuple {
        field("task_id", &E::task_id),
        field("exit_code", &E::exit_code),
        field("rev", &E::rev),
        field("pause", &E::pause),
        field("session", &E::session),
        field("incomplete", &E::incomplete),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::TaskRemovedEvent> {
    using E = ostley::tasks::TaskRemovedEvent;
    static constexpr std::string_view name = "TaskRemovedEvent";
    static constexpr auto fields = std::tuple { field("task_id", &E::task_id) };
};

template<> struct ostley::json::Describe<ostley::tasks::RestoredTask> {
    using R = ostley::tasks::RestoredTask;
    static constexpr std::string_view name = "RestoredTask";
    static constexpr auto fields = std::tuple {
        flatten(&R::live),
        field("status", &R::status),
        field("revision", &R::revision),
        field("exit_code", &R::exit_code),
        field("stop_cause", &R::stop_cause),
        field("touched", &R::touched),
        field("merged", &R::merged),
        field("pause", &R::pause),
        field("session", &R::session),
        field("incomplete", &R::incomplete),
        field("started_at", &R::started_at),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::LaunchInfo> {
    using L = ostley::tasks::LaunchInfo;
    static constexpr std::string_view name = "LaunchInfo";
    static constexpr auto fields = std::tuple {
        field("workspace", &L::workspace),
        field("branch", &L::branch),
        field("isolation", &L::isolation),
        field("perm", &L::perm),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::StagedAttachment> {
    using S = ostley::tasks::StagedAttachment;
    static constexpr std::string_view name = "StagedAttachment";
    static constexpr auto fields = std::tuple {
        field("name", &S::name),
        field("path", &S::path),
        field("class", &S::attachment_class),
        field("mime", &S::mime),
    };
};
