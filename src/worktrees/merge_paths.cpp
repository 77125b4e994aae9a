#include "worktrees/merge_paths.h"

namespace ostley::worktrees {

// FIXME: the merge and discard bodies land in the next change; these keep callers linking.
std::string repo_lock_key(std::string_view folder) { return std::string(folder); }
Result<MergeInfo> merge_heads(std::string_view, std::string_view, std::uint64_t) { return fail("not available yet"); }
Result<MergeOutcome> merge_task_copy(std::string_view, std::string_view, std::string_view) { return fail("not available yet"); }
Result<std::string> merge_task_checked(std::string_view, std::string_view, std::string_view, std::string_view, std::string_view, std::string_view)
{
    return fail("not available yet");
}
Result<std::vector<std::string>> discard_to_trash(std::string_view, std::string_view) { return fail("not available yet"); }

}
