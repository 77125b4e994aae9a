#pragma once

// The records kept beside a project's task copies: the task record of each safe copy and the record
// of a task's merge.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

// The task record of one safe copy, `<copy folder>.task.json`.
struct TaskMeta {
    std::string task_id;
    std::string prompt; // at most 2000 code points when the record is made
    std::string
        status; // any word reads; the program writes "running", "done", "incomplete", "paused", "cancelled" or "failed"
    std::optional<bool> tests_passed;
    std::uint64_t updated { 0 }; // seconds since 1970
};

// The record of a task's merge into its project, `<project>/.nestrel/merged/<id>.json`.
struct MergeRecord {
    std::string sha; // the merge commit
    std::string branch;
};

// The task record's file of a copy: the copy's folder without trailing separators, then ".task.json",
// so the record lies beside the copy and not inside it.
std::string task_meta_path(std::string_view copy_folder);

}

template<> struct ostley::json::Describe<ostley::worktrees::TaskMeta> {
    using T = ostley::worktrees::TaskMeta;
    static constexpr std::string_view name = "TaskMeta";
    static constexpr auto fields = std::tuple {
        field("task_id", &T::task_id),
        field("prompt", &T::prompt),
        field("status", &T::status),
        field("tests_passed", &T::tests_passed),
        field("updated", &T::updated),
    };
};

template<> struct ostley::json::Describe<ostley::worktrees::MergeRecord> {
    using M = ostley::worktrees::MergeRecord;
    static constexpr std::string_view name = "MergeRecord";
    static constexpr auto fields = std::tuple { field("sha", &M::sha), field("branch", &M::branch) };
};
