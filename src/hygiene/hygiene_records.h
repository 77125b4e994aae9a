#pragma once

// What the workspace hygiene commands answer the page: the cleanup plan and the outcome of a pass,
// a cache reclaim, the archive refs, the archive written for one task copy, the outcomes of archiving
// and of a fenced removal, and the task copies found in the old location with the state of their
// move. Written compact, every key present, absent values as null.

#include "json/pair_codec.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::hygiene {

// A pair is written as a two-element array: `["target", 4096]`, `["node_modules", ["open"]]`.
struct ReclaimResult {
    bool busy { false }; // another clean-up held the lock, so nothing was done
    std::vector<std::string> pruned;
    std::vector<std::pair<std::string, std::uint64_t>> reclaimed; // cache folder, its bytes before removal
    std::vector<std::pair<std::string, std::vector<std::string>>> kept; // task copy, the conditions it failed
    std::uint64_t bytes { 0 };
};

// The ten tests over a task copy's facts, in the order a rule set lists and evaluates them.
enum class HygieneReason : std::uint8_t {
    Managed,
    NotMain,
    Merged,
    Clean,
    NoLiveTask,
    NoProcessCwd,
    OldEnough,
    NotOpenInOstley,
    Archived,
    UserConfirmed,
};

// One evaluated test of an item: a reason word, or a check of the run-debris rules.
struct CheckOutcome {
    std::string name;
    bool passed { false };
};

// One thing a cleanup plan proposes to remove. `checks` and `mtime` stay in memory: the checks that
// admitted it (the log writes them) and the time that orders the plan.
struct CleanupItem {
    std::string kind;
    std::string path;
    std::uint64_t bytes { 0 };
    std::string reason;
    std::vector<CheckOutcome> checks;
    double mtime { 0 };
};

// A thing looked at and kept, with why.
struct KeptItem {
    std::string path;
    std::string reason;
};

// A thing the user may clean by hand; hygiene never removes it.
struct CleanupAdvice {
    std::string path;
    std::optional<std::uint64_t> bytes;
    std::string why;
};

struct DiskBudget {
    std::uint64_t project_bytes { 0 };
    std::uint64_t project_budget_bytes { 0 };
    std::uint64_t global_bytes { 0 };
    std::uint64_t global_budget_bytes { 0 };
    std::optional<std::uint64_t> free_bytes;
    std::uint64_t free_warn_bytes { 0 };
    bool project_over { false };
    bool global_over { false };
    bool low_free { false };
    std::vector<std::string> warnings;
};

struct CleanupPlan {
    std::vector<CleanupItem> items;
    std::vector<KeptItem> kept;
    std::vector<CleanupAdvice> advice;
    DiskBudget budget;
    bool busy { false }; // planning takes no lock, so always false
};

struct CleanupRunResult {
    std::vector<CleanupItem> removed;
    std::vector<KeptItem> failed;
    bool busy { false }; // another clean-up held the project's lock, so nothing was done
    DiskBudget after;
};

struct ArchiveRef {
    std::string name;
    std::string commit;
    std::optional<std::uint64_t> bytes; // none when not measured
};

struct ArchiveRefList {
    std::vector<ArchiveRef> refs;
    std::uint64_t bytes { 0 };
    bool warn { false };
};

// The archive written for one task copy.
struct ArchiveResult {
    std::string path;
    std::string branch;
    std::string ref_name;
    std::string commit;
    bool reused { false }; // an archive ref that already existed was used
};

// What archiving did for one task copy that lacked only being merged or clean.
struct ArchiveOutcome {
    std::string path;
    std::string branch;
    std::vector<HygieneReason> failed;
    std::optional<ArchiveResult> archive;
    std::optional<std::string> error;
};

// What a fenced removal did for one task copy the user said yes to.
struct RemoveOutcome {
    std::string path;
    bool removed { false };
    std::vector<HygieneReason> failed; // the checks that refused it, the copy untouched
    std::optional<std::string> error;
};

// The newest run summary of a project that another cleaning program wrote to the hygiene log.
struct LastRunSummary {
    double archived { 0 };
    double at { 0 };
    double bytes_after { 0 };
    double bytes_before { 0 };
    double delta { 0 };
    double kept { 0 };
    double removed { 0 };
    std::string run_id; // at most 64 characters
    std::string state; // at most 64 characters
};

enum class MoveState : std::uint8_t { Movable, Moved, Dirty, Live, Conflict, Unregistered, Failed };

// One task copy found in the old location.
struct LegacyMoveItem {
    std::string path;
    std::optional<std::string> repo;
    std::string branch;
    std::optional<std::string> dest;
    MoveState state { MoveState::Movable };
    std::string detail;
    std::optional<std::string> moved_to; // none when it was not moved
};

}

namespace ostley::json {

template<> struct Describe<hygiene::ReclaimResult> {
    using R = hygiene::ReclaimResult;
    static constexpr std::string_view name = "ReclaimResult";
    static constexpr auto fields = std::tuple {
        field("busy", &R::busy),
        field("pruned", &R::pruned),
        field("reclaimed", &R::reclaimed),
        field("kept", &R::kept),
        field("bytes", &R::bytes),
    };
};

template<> struct Describe<hygiene::HygieneReason> {
    using E = hygiene::HygieneReason;
    static constexpr std::string_view name = "HygieneReason";
    static constexpr auto words = std::array {
        word(E::Managed, "managed"),
        word(E::NotMain, "not_main"),
        word(E::Merged, "merged"),
        word(E::Clean, "clean"),
        word(E::NoLiveTask, "no_live_task"),
        word(E::NoProcessCwd, "no_process_cwd"),
        word(E::OldEnough, "old_enough"),
        word(E::NotOpenInOstley, "not_open_in_ostley"),
        word(E::Archived, "archived"),
        word(E::UserConfirmed, "user_confirmed"),
    };
};

template<> struct Describe<hygiene::CleanupItem> {
    using R = hygiene::CleanupItem;
    static constexpr std::string_view name = "CleanupItem";
    static constexpr auto fields = std::tuple { field("kind", &R::kind), field("path", &R::path),
        field("bytes", &R::bytes), field("reason", &R::reason) };
};

template<> struct Describe<hygiene::KeptItem> {
    using R = hygiene::KeptItem;
    static constexpr std::string_view name = "KeptItem";
    static constexpr auto fields = std::tuple { field("path", &R::path), field("reason", &R::reason) };
};

template<> struct Describe<hygiene::CleanupAdvice> {
    using R = hygiene::CleanupAdvice;
    static constexpr std::string_view name = "CleanupAdvice";
    static constexpr auto fields
        = std::tuple { field("path", &R::path), field("bytes", &R::bytes), field("why", &R::why) };
};

template<> struct Describe<hygiene::DiskBudget> {
    using R = hygiene::DiskBudget;
    static constexpr std::string_view name = "DiskBudget";
    static constexpr auto fields = std::tuple {
        field("project_bytes", &R::project_bytes),
        field("project_budget_bytes", &R::project_budget_bytes),
        field("global_bytes", &R::global_bytes),
        field("global_budget_bytes", &R::global_budget_bytes),
        field("free_bytes", &R::free_bytes),
        field("free_warn_bytes", &R::free_warn_bytes),
        field("project_over", &R::project_over),
        field("global_over", &R::global_over),
        field("low_free", &R::low_free),
        field("warnings", &R::warnings),
    };
};

template<> struct Describe<hygiene::CleanupPlan> {
    using R = hygiene::CleanupPlan;
    static constexpr std::string_view name = "CleanupPlan";
    static constexpr auto fields = std::tuple {
        field("items", &R::items),
        field("kept", &R::kept),
        field("advice", &R::advice),
        field("budget", &R::budget),
        field("busy", &R::busy),
    };
};

template<> struct Describe<hygiene::CleanupRunResult> {
    using R = hygiene::CleanupRunResult;
    static constexpr std::string_view name = "CleanupRunResult";
    static constexpr auto fields = std::tuple { field("removed", &R::removed), field("failed", &R::failed),
        field("busy", &R::busy), field("after", &R::after) };
};

template<> struct Describe<hygiene::ArchiveRef> {
    using R = hygiene::ArchiveRef;
    static constexpr std::string_view name = "ArchiveRef";
    static constexpr auto fields
        = std::tuple { field("name", &R::name), field("commit", &R::commit), field("bytes", &R::bytes) };
};

template<> struct Describe<hygiene::ArchiveRefList> {
    using R = hygiene::ArchiveRefList;
    static constexpr std::string_view name = "ArchiveRefList";
    static constexpr auto fields
        = std::tuple { field("refs", &R::refs), field("bytes", &R::bytes), field("warn", &R::warn) };
};

template<> struct Describe<hygiene::ArchiveResult> {
    using R = hygiene::ArchiveResult;
    static constexpr std::string_view name = "ArchiveResult";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("branch", &R::branch),
        field("ref_name", &R::ref_name),
        field("commit", &R::commit),
        field("reused", &R::reused),
    };
};

template<> struct Describe<hygiene::ArchiveOutcome> {
    using R = hygiene::ArchiveOutcome;
    static constexpr std::string_view name = "ArchiveOutcome";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("branch", &R::branch),
        field("failed", &R::failed),
        field("archive", &R::archive),
        field("error", &R::error),
    };
};

template<> struct Describe<hygiene::RemoveOutcome> {
    using R = hygiene::RemoveOutcome;
    static constexpr std::string_view name = "RemoveOutcome";
    static constexpr auto fields = std::tuple { field("path", &R::path), field("removed", &R::removed),
        field("failed", &R::failed), field("error", &R::error) };
};

template<> struct Describe<hygiene::LastRunSummary> {
    using R = hygiene::LastRunSummary;
    static constexpr std::string_view name = "LastRunSummary";
    static constexpr auto fields = std::tuple {
        field("archived", &R::archived),
        field("at", &R::at),
        field("bytes_after", &R::bytes_after),
        field("bytes_before", &R::bytes_before),
        field("delta", &R::delta),
        field("kept", &R::kept),
        field("removed", &R::removed),
        field("run_id", &R::run_id),
        field("state", &R::state),
    };
};

template<> struct Describe<hygiene::MoveState> {
    using E = hygiene::MoveState;
    static constexpr std::string_view name = "MoveState";
    static constexpr auto words = std::array {
        word(E::Movable, "movable"),
        word(E::Moved, "moved"),
        word(E::Dirty, "dirty"),
        word(E::Live, "live"),
        word(E::Conflict, "conflict"),
        word(E::Unregistered, "unregistered"),
        word(E::Failed, "failed"),
    };
};

template<> struct Describe<hygiene::LegacyMoveItem> {
    using R = hygiene::LegacyMoveItem;
    static constexpr std::string_view name = "LegacyMoveItem";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("repo", &R::repo),
        field("branch", &R::branch),
        field("dest", &R::dest),
        field("state", &R::state),
        field("detail", &R::detail),
        field("moved_to", &R::moved_to),
    };
};

}
