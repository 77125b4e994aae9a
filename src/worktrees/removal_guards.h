#pragma once

// The guards a task copy must pass before it is staged into the trash, purged, or removed after its
// merge, and the removal itself: it lies in one of the program's own copy folders (`managed`), it is not the project's main
// checkout (`not_main`) and, after a merge, its work is in the project (`merged`). A guard that
// cannot be decided fails.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::worktrees {

enum class CheckKind : std::uint8_t {
    Stage, // staging and purging, removal after a failed start: managed, not_main
    RemoveMerged, // removal after a merge: managed, not_main, merged
};

struct MergeState {
    bool managed { false };
    bool is_main { true };
    bool head_in_base { false };
    bool merge_record { false };
};

// The facts of the pair (project folder, copy folder), through git; a git failure is a negative answer.
MergeState merge_state(std::string_view repo, std::string_view folder);

// Nothing, or "{} is not safe to remove: {}" with the folder and the failed guards joined by ", ".
Result<void> check_item(std::string_view repo, std::string_view folder, CheckKind kind);

// Removes a task copy: its content on open folders (no link followed, no other device entered), its
// `.git` link last, then `git worktree remove --force` drops the folder and its registration, then
// its task record beside it goes. A copy git would refuse (locked, not a worktree of the project) is
// left to git's refusal with nothing deleted; content that cannot go fails the removal and keeps the
// registration.
Result<void> git_worktree_remove(std::string_view repo, std::string_view folder);

// Whether two folders are one: their canonical paths compared component by component, or, when
// either cannot be made canonical, the texts byte for byte.
bool same_folder(std::string_view a, std::string_view b);

}
