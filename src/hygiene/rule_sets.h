#pragma once

// The rule sets a task copy must pass before a step touches it: a fixed list of reason codes per
// kind of step, whose removal tests must all pass. A passed check is the acting step's permission; a
// refusal lists the codes that failed.

#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"
#include "hygiene/worktree_facts.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace ostley::hygiene {

enum class CheckKind : std::uint8_t {
    Remove, // the hygiene pass; the search for copies that need an archive
    RemoveArchived, // a fenced removal on the user's yes
    RemoveMerged, // removing a copy after its merge
    Stage, // staging and purging; removing a copy after a failed start
};

std::span<HygieneReason const> rule_set_codes(CheckKind kind);
bool carries_age_limit(CheckKind kind);

struct CheckedItem {
    WorktreeTarget target;
    CheckKind kind { CheckKind::Stage };
    std::uint32_t limit { 0 };
};

struct Refusal {
    std::string folder;
    std::vector<HygieneReason> failed; // in rule-set order
    // "{} is not safe to remove: {}" with the folder and the failed words joined by ", ".
    std::string text() const;
};

using CheckResult = std::expected<CheckedItem, Refusal>;

CheckResult evaluate_rule_set(
    WorktreeTarget const& target, WorktreeFacts const& facts, CheckKind kind, std::uint32_t limit);
// Gathers the facts the kind needs and evaluates its rule set.
CheckResult check_item(WorktreeTarget const& target, InUseSnapshot const& snapshot, CheckKind kind, std::uint32_t limit);

}
