/*
 * Decides whether a step may act on a task copy. `check_item` gathers the facts suited to the kind
 * of step and hands them to `evaluate_rule_set`, which tests the kind's codes and answers with a
 * `CheckedItem` or a `Refusal`. Callers that already have the facts can start at the second
 * function.
 */
#include "hygiene/rule_sets.h"

#include "hygiene/archive_refs.h"
#include "hygiene/reasons.h"

#include <fmt/format.h>

namespace ostley::hygiene {

namespace {

    using R = HygieneReason;

    constexpr R remove_codes[] = { R::Managed, R::NotMain, R::Merged, R::Clean, R::NoLiveTask, R::NoProcessCwd,
        R::OldEnough, R::NotOpenInOstley };
    // Merged and Clean are left out here; an archive and the user's yes are required instead.
    constexpr R remove_archived_codes[] = { R::Managed, R::NotMain, R::NoLiveTask, R::NoProcessCwd, R::OldEnough,
        R::NotOpenInOstley, R::Archived, R::UserConfirmed };
    constexpr R remove_merged_codes[] = { R::Managed, R::NotMain, R::Merged };
    constexpr R stage_codes[] = { R::Managed, R::NotMain };

}

// The spans refer to constant arrays of static lifetime, so callers may keep them.
std::span<HygieneReason const> rule_set_codes(CheckKind kind)
{
    switch (kind) {
    case CheckKind::Remove:
        return remove_codes;
    case CheckKind::RemoveArchived:
        return remove_archived_codes;
    case CheckKind::RemoveMerged:
        return remove_merged_codes;
    case CheckKind::Stage:
        break;
    }
    return stage_codes;
}

// A rule set that lists OldEnough needs its kind named here; otherwise the limit is withheld and
// that code fails for every copy.
bool carries_age_limit(CheckKind kind)
{
    return kind == CheckKind::Remove || kind == CheckKind::RemoveArchived;
}

std::string Refusal::text() const
{
    return fmt::format("{} is not safe to remove: {}", folder, failed_words(failed));
}

CheckResult evaluate_rule_set(
    WorktreeTarget const& target, WorktreeFacts const& facts, CheckKind kind, std::uint32_t limit)
{
    auto limit_days = carries_age_limit(kind) ? std::optional<std::uint32_t>(limit) : std::nullopt;
    auto evaluation = evaluate_removal(rule_set_codes(kind), facts, limit_days);
    if (!evaluation.passed())
        return std::unexpected(Refusal { target.worktree, std::move(evaluation.failed) });
    return CheckedItem { target, kind, limit };
}

CheckResult check_item(WorktreeTarget const& target, InUseSnapshot const& snapshot, CheckKind kind, std::uint32_t limit)
{
    switch (kind) {
    case CheckKind::Remove:
        return evaluate_rule_set(target, worktree_facts(target, snapshot), kind, limit);
    case CheckKind::RemoveArchived:
        return evaluate_rule_set(target, recheck_item(target, snapshot), kind, limit);
    case CheckKind::RemoveMerged:
    case CheckKind::Stage:
        break;
    }
    // Neither of these two rule sets asks about use or age, so the snapshot is not consulted.
    return evaluate_rule_set(target, merge_state(target), kind, limit);
}

}
