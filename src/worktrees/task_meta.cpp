/*
 * Keeps the JSON record of how a task copy's last run went. A new record is written whole; later
 * status changes read the existing one, alter a few fields and store it again, so the task id and
 * prompt survive. Where no record can be read, those changes write nothing. The status writers
 * drop a failed store's error, so their callers never learn of it.
 */
#include "worktrees/task_meta.h"

#include "base/clock.h"
#include "base/unicode_text.h"
#include "json/json.h"
#include "platform/atomic_write.h"
#include "platform/read_file.h"

namespace ostley::worktrees {

std::optional<TaskMeta> read_task_meta(std::filesystem::path const& worktree)
{
    auto text = platform::read_whole_file(task_meta_path(worktree.native()));
    if (!text)
        return std::nullopt;
    auto meta = json::from_text<TaskMeta>(*text);
    if (!meta)
        return std::nullopt;
    return std::move(*meta);
}

Result<void> store_task_meta(std::filesystem::path const& worktree, TaskMeta const& meta)
{
    return write_atomic(task_meta_path(worktree.native()), json::to_pretty(meta));
}

void write_task_meta(std::filesystem::path const& worktree, std::string_view task_id, std::string_view prompt)
{
    TaskMeta meta { std::string(task_id), first_characters(prompt, 2000), "running", std::nullopt, unix_seconds_now() };
    (void)store_task_meta(worktree, meta);
}

void mark_task_meta_running(std::filesystem::path const& worktree)
{
    auto meta = read_task_meta(worktree);
    if (!meta)
        return;
    meta->status = "running";
    // A test result from the earlier run must not stand beside the new "running" status.
    meta->tests_passed.reset();
    meta->updated = unix_seconds_now();
    (void)store_task_meta(worktree, *meta);
}

std::string_view task_meta_status(std::int32_t exit_code)
{
    if (exit_code == 0)
        return "done";
    if (exit_code == 3)
        return "incomplete";
    // Both ends of the range count: 129 and 159 give "paused", while 160 falls through to
    // "failed".
    if (exit_code == 75 || (exit_code >= 129 && exit_code <= 159))
        return "paused";
    if (exit_code == -1)
        return "cancelled";
    return "failed";
}

void finish_task_meta(std::filesystem::path const& worktree, std::int32_t exit_code)
{
    auto meta = read_task_meta(worktree);
    if (!meta)
        return;
    // The test result stays as the record held it.
    meta->status = std::string(task_meta_status(exit_code));
    meta->updated = unix_seconds_now();
    (void)store_task_meta(worktree, *meta);
}

}
