#pragma once

// The coding agent's plan records: one JSON file per agent session, `.nestrel/plans/<session>.json`
// at the top of the repository it works in. `plan_read` hands one to the page as text; a merge of a
// task branch carries the worktree's plans over into the project (`read_task_plans`).

#include "base/result.h"
#include "base/safe_names.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::orchestration {

inline constexpr std::size_t plan_carry_limit = 200;

using ostley::is_safe_name;

// The canonical top folder of the repository holding `folder`, else the canonical folder; the
// error is the folder, ": " and the system's text.
Result<std::string> plan_root(std::string_view folder);

// The plan record's whole text, unparsed; nothing when there is none (also when `cwd` is gone and
// no merge record leads elsewhere).
Result<std::optional<std::string>> plan_read(std::string const& cwd, std::string const& session);

// Copies the worktree's plans into the project: new ones are added, an older copy of the same plan
// (same `id`, earlier `updated_at`) is replaced atomically, nothing else is touched. Reports nothing.
void read_task_plans(std::string_view worktree, std::string_view project);

}
