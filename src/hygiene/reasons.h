#pragma once

// The vocabulary of hygiene decisions: the ten reason codes with the test each stands for, the
// evaluation of a list of codes over a copy's facts, and the order of a plan's items.

#include "hygiene/hygiene_records.h"
#include "hygiene/worktree_facts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

std::string_view reason_word(HygieneReason reason);

// The test of the rule sets. `old_enough` needs an age limit in whole days and a known age above it.
bool removal_test(HygieneReason reason, WorktreeFacts const& facts, std::optional<std::uint32_t> age_limit_days);
// The looser test under which a copy's ignored build caches may go: an archive counts as merged,
// untracked lock files count as clean, and the last two codes always pass.
bool cache_test(HygieneReason reason, WorktreeFacts const& facts, double days);

// The outcomes of a list of codes, in the list's order, and the codes that failed.
struct Evaluation {
    std::vector<CheckOutcome> outcomes;
    std::vector<HygieneReason> failed;
    bool passed() const { return failed.empty(); }
};
Evaluation evaluate_removal(
    std::span<HygieneReason const> codes, WorktreeFacts const& facts, std::optional<std::uint32_t> age_limit_days);
Evaluation evaluate_cache(std::span<HygieneReason const> codes, WorktreeFacts const& facts, double days);

// The names of the outcomes that did not pass, joined by ", ".
std::string failed_codes_text(std::vector<CheckOutcome> const& outcomes);
std::string failed_words(std::vector<HygieneReason> const& codes);

// 0 for worktree, cache and prune items, 1 for tmp and frames, 2 for video, 3 for any other word.
int category_rank(std::string_view kind);
// Stable, by (rank of kind, mtime), both ascending.
void sort_into_plan_order(std::vector<CleanupItem>& items);

// What a finished task copy must pass before it is removed, and before its build caches are.
inline constexpr HygieneReason finished_copy_codes[] = {
    HygieneReason::Managed,
    HygieneReason::NotMain,
    HygieneReason::Merged,
    HygieneReason::Clean,
    HygieneReason::NoLiveTask,
    HygieneReason::NoProcessCwd,
    HygieneReason::OldEnough,
    HygieneReason::NotOpenInOstley,
};

}
