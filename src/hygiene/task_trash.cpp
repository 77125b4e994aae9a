#include "hygiene/task_trash.h"

namespace ostley::hygiene {

// FIXME: the trash bodies land in the next change; these keep callers linking.
std::uint64_t unix_millis_now() { return 0; }
Result<void> stage_worktree_trash(std::string_view, std::string_view) { return fail("not available yet"); }
void queue_undo(tasks::LiveTask, std::uint64_t) { }
bool pending_trash_holds_task(std::string_view) { return false; }
Result<std::uint64_t> trash_undo(platform::WebviewShell&, std::vector<std::string> const&) { return fail("not available yet"); }
void flush_pending_trash() { }

}
