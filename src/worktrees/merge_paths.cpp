#include "worktrees/merge_paths.h"

#include "hygiene/task_trash.h"
#include "hygiene/trash_entries.h"
#include "orchestration/review_blocks.h"
#include "tasks/live_tasks.h"
#include "worktrees/merge_branch.h"
#include "worktrees/step_hook.h"
#include "worktrees/worktree_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace ostley::worktrees {

namespace {

    constexpr std::string_view changed_since_looked = "This task changed since you looked — review the latest changes";

    // One lock per project folder ever merged into; the table only grows.
    std::shared_ptr<std::mutex> merge_lock(std::string const& key)
    {
        static std::mutex table_mutex;
        static std::map<std::string, std::shared_ptr<std::mutex>> locks;
        std::lock_guard lock(table_mutex);
        auto& entry = locks[key];
        if (!entry)
            entry = std::make_shared<std::mutex>();
        return entry;
    }

    // The live tasks that ran in a task copy of `repo` and match `belongs`.
    template<typename Belongs>
    std::vector<tasks::LiveTask> tasks_of(std::string_view repo, Belongs belongs)
    {
        std::vector<tasks::LiveTask> chosen;
        for (auto& task : tasks::live_task_list()) {
            if (task.live.isolation == "worktree" && hygiene::same_folder(task.live.cwd, repo) && belongs(task))
                chosen.push_back(std::move(task));
        }
        return chosen;
    }

    bool task_still_live(std::string_view task_id, tasks::TaskStatus status)
    {
        auto handle = tasks::live_task_get(task_id);
        if (!handle)
            return false;
        std::lock_guard lock(handle->mutex);
        handle->task.attention.status = status;
        ++handle->task.attention.revision;
        return true;
    }

    // A branch that is not a task branch could be any of the user's own, and one starting with "-"
    // would read as an option to git.
    Result<void> check_task_branch(std::string_view branch, std::string_view verb)
    {
        if (!branch.starts_with("nestrel/") || branch.size() <= 8)
            return fail(fmt::format("{} is not a task branch, so Vemra won't {} it.", branch, verb));
        return {};
    }

    // The folder must be one of the project's task copies as git itself lists them, on `branch` when
    // one is given: a folder from anywhere else would be committed in, merged and removed.
    Result<void> check_listed_copy(std::string_view repo, std::string_view path, std::optional<std::string_view> branch, std::string_view verb)
    {
        for (auto const& copy : list_nestrel_worktrees(repo)) {
            if (hygiene::same_folder(copy.path, path) && (!branch || copy.branch == *branch))
                return {};
        }
        return fail(fmt::format("{} is not one of this project's safe copies, so Vemra won't {} it.", path, verb));
    }

    Result<void> check_no_running_task(std::string_view repo, std::string_view path, std::string_view verb)
    {
        auto running = tasks_of(repo, [&](tasks::LiveTask const& task) {
            return tasks::is_live(task.attention.status) && hygiene::same_folder(task.live.workspace, path);
        });
        if (!running.empty())
            return fail(fmt::format("Wait for the task to finish before {}", verb));
        return {};
    }

    Result<std::string> guarded_worktree_merge(std::string const& key, std::string_view path, std::string_view repo, std::string_view branch)
    {
        auto lock_entry = merge_lock(key);
        std::lock_guard lock(*lock_entry);
        TRY(check_task_branch(branch, "merge"));
        TRY(check_listed_copy(repo, path, branch, "merge"));
        TRY(check_no_running_task(repo, path, "merging"));
        auto head = TRY(check_repo_head(path));
        TRY(orchestration::review_blocks_gate(path, head));
        auto merged = TRY(merge_task_branch(repo, path, branch));
        return merge_text(merged);
    }

}

std::string repo_lock_key(std::string_view folder)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(folder), error);
    if (error)
        return std::string(folder);
    return canonical.string();
}

Result<MergeInfo> merge_heads(std::string_view project, std::string_view copy, std::uint64_t revision)
{
    auto head = TRY(check_repo_head(copy));
    auto base = TRY(check_repo_head(project));
    return MergeInfo { revision, std::move(head), std::move(base) };
}

Result<MergeOutcome> merge_task_copy(std::string_view repo, std::string_view path, std::string_view branch)
{
    auto text = TRY(guarded_worktree_merge(repo_lock_key(repo), path, repo, branch));
    auto finished = tasks_of(repo, [&](tasks::LiveTask const& task) { return task.live.branch == branch; });
    MergeOutcome outcome { std::move(text), {} };
    for (auto const& task : finished) {
        if (task_still_live(task.live.task_id, tasks::TaskStatus::Merged))
            outcome.task_ids.push_back(task.live.task_id);
    }
    reach_step("tasks-merged");
    return outcome;
}

Result<std::string> merge_task_checked(std::string_view lock_key, std::string_view workspace, std::string_view cwd,
    std::string_view branch, std::string_view expected_head, std::string_view expected_base)
{
    auto lock_entry = merge_lock(std::string(lock_key));
    std::lock_guard lock(*lock_entry);
    TRY(check_task_branch(branch, "merge"));
    TRY(check_listed_copy(cwd, workspace, branch, "merge"));
    if (TRY(check_repo_head(workspace)) != expected_head)
        return fail(std::string(changed_since_looked));
    if (TRY(check_repo_head(cwd)) != expected_base)
        return fail(std::string(changed_since_looked));
    TRY(orchestration::review_blocks_gate(workspace, expected_head));
    auto merged = TRY(merge_task_branch(cwd, workspace, branch));
    return merge_text(merged);
}

Result<std::vector<std::string>> discard_to_trash(std::string_view repo, std::string_view path)
{
    TRY(check_listed_copy(repo, path, std::nullopt, "discard"));
    TRY(check_no_running_task(repo, path, "discarding"));
    // The records as they were, taken before any status changes, for the undo to bring back.
    auto records = tasks_of(repo, [&](tasks::LiveTask const& task) { return hygiene::same_folder(task.live.workspace, path); });
    TRY(hygiene::stage_worktree_trash(repo, path));
    std::vector<std::string> ids;
    for (auto const& record : records) {
        if (task_still_live(record.live.task_id, tasks::TaskStatus::Discarded))
            ids.push_back(record.live.task_id);
    }
    reach_step("tasks-discarded");
    for (auto& record : records)
        hygiene::queue_undo(std::move(record), hygiene::unix_millis_now());
    reach_step("undo-queued");
    return ids;
}

}
