#pragma once

// The cleanup plan of one project: what hygiene would remove, what it keeps and why, and what the
// user might clean by hand. It removes nothing, takes no lock and writes no file.

#include "hygiene/cleanup_context.h"
#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"
#include "hygiene/run_debris.h"
#include "hygiene/worktree_facts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

// The canonical form of a path whose last parts may not exist: the nearest existing ancestor made
// canonical, the missing names appended again.
std::optional<std::filesystem::path> lenient_canonical(std::filesystem::path const& path);

// The worktree's administrative folder in the project's git folder (`<common>/worktrees/<name>`).
std::optional<std::filesystem::path> worktree_admin_dir(std::string_view repo, std::string_view worktree);

// For a registration whose folder may be gone: `folder_missing`, `managed`, `not_locked`.
std::vector<CheckOutcome> missing_worktree_checks(std::string_view repo, std::string_view worktree);

// Whether a copy's ignored build caches may go: the failed codes, or why it counts as finished.
struct CacheGate {
    std::vector<HygieneReason> failed;
    std::vector<CheckOutcome> outcomes;
    std::string state; // "merged", "merge-recorded" or "archived" when nothing failed
    bool passed() const { return failed.empty(); }
};
CacheGate cache_gate(WorktreeFacts const& facts, double days);

// Other tools' caches in the home folder (and the temporary folder) that exist.
std::vector<CleanupAdvice> other_tool_caches(std::filesystem::path const& home);

CleanupPlan cleanup_plan(std::string_view repo, InUseSnapshot const& snapshot, CleanupContext const& context,
    OpenPrLister const& lister = open_pr_refs);

// `hygiene_cleanup_plan`.
CleanupPlan hygiene_cleanup_plan(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo);

}
