/*
 * Turns facts about a copy into a verdict per reason code, and the verdicts into text.
 * `evaluate_removal` and `evaluate_cache` run the same loop over a list of codes and differ in the
 * test they plug in: the strict `removal_test` or the looser `cache_test`, which falls back on the
 * strict one. The remaining functions join failed codes for messages and order a plan's items.
 * Nothing here reads the disk or keeps state.
 */
#include "hygiene/reasons.h"

#include "json/record.h"

#include <algorithm>

namespace ostley::hygiene {

std::string_view reason_word(HygieneReason reason)
{
    for (auto const& word : json::Describe<HygieneReason>::words) {
        if (word.value == reason)
            return word.word;
    }
    return {};
}

bool removal_test(HygieneReason reason, WorktreeFacts const& facts, std::optional<std::uint32_t> age_limit_days)
{
    // Without a default case, compilers can warn about a code that has no test. A value outside
    // the list reaches the final `false`, so it blocks removal.
    switch (reason) {
    case HygieneReason::Managed:
        return facts.managed;
    case HygieneReason::NotMain:
        return !facts.is_main;
    case HygieneReason::Merged:
        return facts.merged || facts.merge_recorded;
    case HygieneReason::Clean:
        return !facts.tracked_changes && !facts.untracked;
    case HygieneReason::NoLiveTask:
        return !facts.live_task;
    case HygieneReason::NoProcessCwd:
        // Requires a definite No; any other answer fails.
        return facts.process_cwd == Tri::No;
    case HygieneReason::OldEnough:
        // The age must exceed the limit: with 7 days, 7.0 fails and 7.1 passes. An unknown age or
        // an absent limit fails too.
        return age_limit_days && facts.age_days && *facts.age_days > double(*age_limit_days);
    case HygieneReason::NotOpenInOstley:
        return !facts.open_in_ostley;
    case HygieneReason::Archived:
        return facts.archive_proof;
    case HygieneReason::UserConfirmed:
        return facts.user_confirmed;
    }
    return false;
}

bool cache_test(HygieneReason reason, WorktreeFacts const& facts, double days)
{
    switch (reason) {
    case HygieneReason::Merged:
        return facts.merged || facts.merge_recorded || facts.archived;
    case HygieneReason::Clean:
        // A change to a tracked file fails even here; the leniency covers untracked lock files
        // alone.
        return !facts.tracked_changes && (!facts.untracked || facts.untracked_lock_files_only);
    case HygieneReason::OldEnough:
        return facts.age_days && *facts.age_days > days;
    case HygieneReason::Archived:
    case HygieneReason::UserConfirmed:
        return true;
    default:
        // Passing no age limit is fine because OldEnough was answered above.
        return removal_test(reason, facts, std::nullopt);
    }
}

namespace {

    // Does not stop at the first failure, so a refusal can name every failed code. If Managed
    // passes and Merged and Clean fail, there are three outcomes and `failed` holds Merged, Clean.
    template<typename Test> Evaluation evaluate(std::span<HygieneReason const> codes, Test const& test)
    {
        Evaluation evaluation;
        for (auto code : codes) {
            bool passed = test(code);
            evaluation.outcomes.push_back({ std::string(reason_word(code)), passed });
            if (!passed)
                evaluation.failed.push_back(code);
        }
        return evaluation;
    }

}

Evaluation evaluate_removal(
    std::span<HygieneReason const> codes, WorktreeFacts const& facts, std::optional<std::uint32_t> age_limit_days)
{
    return evaluate(codes, [&](HygieneReason code) { return removal_test(code, facts, age_limit_days); });
}

Evaluation evaluate_cache(std::span<HygieneReason const> codes, WorktreeFacts const& facts, double days)
{
    return evaluate(codes, [&](HygieneReason code) { return cache_test(code, facts, days); });
}

// Outcomes a (failed), b (passed) and c (failed) give "a, c"; if all passed, the text is empty.
std::string failed_codes_text(std::vector<CheckOutcome> const& outcomes)
{
    std::string text;
    for (auto const& outcome : outcomes) {
        if (outcome.passed)
            continue;
        if (!text.empty())
            text += ", ";
        text += outcome.name;
    }
    return text;
}

std::string failed_words(std::vector<HygieneReason> const& codes)
{
    std::string text;
    for (auto code : codes) {
        if (!text.empty())
            text += ", ";
        text += reason_word(code);
    }
    return text;
}

int category_rank(std::string_view kind)
{
    if (kind == "worktree" || kind == "cache" || kind == "prune")
        return 0;
    if (kind == "tmp" || kind == "frames")
        return 1;
    if (kind == "video")
        return 2;
    return 3;
}

void sort_into_plan_order(std::vector<CleanupItem>& items)
{
    // A video of time 100, a cache of 300 and a worktree of 200 become worktree, cache, video:
    // rank goes before age. Items equal in both keep the order they were found in.
    std::ranges::stable_sort(items, [](CleanupItem const& a, CleanupItem const& b) {
        auto rank_a = category_rank(a.kind);
        auto rank_b = category_rank(b.kind);
        if (rank_a != rank_b)
            return rank_a < rank_b;
        return a.mtime < b.mtime;
    });
}

}
