#pragma once

// The trash of discarded task copies and trashed sessions: staging into a trash folder, the pending
// table of what can still be undone within the ten-second window, and the undo itself.

#include "base/result.h"
#include "tasks/live_task.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::hygiene {

inline constexpr std::uint64_t undo_window_ms = 10'000;

// Milliseconds since 1970; 0 when the clock reads earlier.
std::uint64_t unix_millis_now();

// Moves the task copy into `<repo>/.nestrel/trash/` with git's worktree move and registers it as
// pending trash under `folder` as given, so that `trash_undo` can put it back within the window.
Result<void> stage_worktree_trash(std::string_view repo, std::string_view folder);

// Puts a copy of a discarded task's record (taken before its status changed) into the undo group of
// its copy, or into a new group keyed by its task id.
void queue_undo(tasks::LiveTask record, std::uint64_t now_ms);

// Whether a pending (still undoable) group holds the task.
bool pending_trash_holds_task(std::string_view task_id);

// `trash_undo`: the number of keys undone, or the first failure's text.
Result<std::uint64_t> trash_undo(platform::WebviewShell& app, std::vector<std::string> const& keys);

// Commits every pending group at once (the final exit).
void flush_pending_trash();

}
