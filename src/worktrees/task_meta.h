#pragma once

// The task record beside a task copy's folder (`<copy>.task.json`, worktree_records.h `TaskMeta`):
// which task made the copy, and how its last run went.

#include "base/result.h"
#include "worktrees/worktree_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ostley::worktrees {

std::optional<TaskMeta> read_task_meta(std::filesystem::path const& worktree);
Result<void> store_task_meta(std::filesystem::path const& worktree, TaskMeta const& meta);
// A new record: status "running", the prompt cut to 2000 characters.
void write_task_meta(std::filesystem::path const& worktree, std::string_view task_id, std::string_view prompt);
void mark_task_meta_running(std::filesystem::path const& worktree);
void finish_task_meta(std::filesystem::path const& worktree, std::int32_t exit_code);
// The record's word for a run's exit code.
std::string_view task_meta_status(std::int32_t exit_code);

}
