#pragma once

// The trash of discarded task copies and trashed sessions: a discarded copy is moved into the
// project's `.nestrel/trash/` and stays undoable for ten seconds; then the trash reaper (or the final
// exit) commits it. The pending table itself is `hygiene/pending_trash.h`.

#include "base/result.h"
#include "base/clock.h"
#include "hygiene/pending_trash.h"
#include "tasks/copy_trash.h"
#include "tasks/live_tasks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::hygiene {

// Sweeps the project's leftovers, then moves the task copy into `<repo>/.nestrel/trash/` with git's
// worktree move, registered as pending under `folder` as given before it moves.
Result<void> stage_worktree_trash(PendingTrash& pending, std::string_view repo, std::string_view folder);

// Puts a group's entries back and its tasks into the live-task table, each announced with
// `task-restored`; the first failure stops it.
Result<void> restore_group(platform::WebviewShell& app, TrashGroup const& group);
// Purges the group's entries ("[trash] kept {}: {}" on standard error for one that stays) and
// removes the files of its tasks that have not come back into `live_tasks` meanwhile.
void commit_trash_entry(TrashGroup const& group, tasks::LiveTasks const& live_tasks);

// `trash_undo`: the number of keys undone, or the first failure's text.
Result<std::uint64_t> trash_undo(platform::WebviewShell& app, PendingTrash& pending, std::vector<std::string> const& keys);

// Commits every pending group at once (the final exit).
void flush_pending_trash(PendingTrash& pending, tasks::LiveTasks const& live_tasks);

// The trash as the task runs use it; start-up puts one under management.
class TaskCopyTrash final : public tasks::CopyTrash {
public:
    explicit TaskCopyTrash(std::shared_ptr<PendingTrash> pending)
        : m_pending(std::move(pending))
    {
    }
    Result<void> stage_copy(std::string_view repo, std::string_view folder) override;
    void queue_undo(tasks::LiveTask record) override;
    bool holds_task(std::string_view task_id) override;

private:
    std::shared_ptr<PendingTrash> m_pending;
};

}
