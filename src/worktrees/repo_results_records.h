#pragma once

// What the worktree and branch commands answer the page: summaries of a project's task copies, the
// plain list of them, a folder's branches and whether a folder can hold task copies. Written compact,
// every key present, absent values as null.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// One of a task copy's own commits.
struct CommitInfo {
    std::string sha; // abbreviated to 7 characters
    std::string subject;
    std::int64_t time { 0 }; // committer time, seconds since 1970
};

// One task copy of a project; camelCase keys.
struct WorktreeSummary {
    std::string path;
    std::string branch;
    std::optional<std::string> task_id;
    std::string prompt;
    std::string status;
    std::optional<bool> tests_passed;
    std::string base;
    std::uint64_t files_changed { 0 };
    std::uint64_t insertions { 0 };
    std::uint64_t deletions { 0 };
    std::uint64_t test_files { 0 };
    std::vector<CommitInfo> commits; // at most 20, in git's order
    std::int64_t last_activity { 0 }; // seconds since 1970
    bool dirty { false };
    bool conflicts { false };
};

struct WorktreeRef {
    std::string path;
    std::string branch;
};

struct BranchList {
    std::optional<std::string> current; // none when the folder is on no branch
    std::vector<std::string> branches;
    std::vector<std::string> changes;
    std::optional<std::string> blocked; // why the branch cannot be switched, or none
};

// Whether a folder can hold isolated task copies. The words join with a hyphen.
enum class RepoReadiness : std::uint8_t { Ready, Unborn, NotRepo, Nested };

// The result of `repo_state`.
struct RepoState {
    RepoReadiness readiness { RepoReadiness::Ready };
    std::uint64_t untracked { 0 };
};

}

namespace ostley::json {

template<>
struct Describe<worktrees::CommitInfo> {
    using R = worktrees::CommitInfo;
    static constexpr std::string_view name = "CommitInfo";
    static constexpr auto fields = std::tuple { field("sha", &R::sha), field("subject", &R::subject), field("time", &R::time) };
};

template<>
struct Describe<worktrees::WorktreeSummary> {
    using R = worktrees::WorktreeSummary;
    static constexpr std::string_view name = "WorktreeSummary";
    static constexpr auto fields = std::tuple {
        field("path", &R::path),
        field("branch", &R::branch),
        field("taskId", &R::task_id),
        field("prompt", &R::prompt),
        field("status", &R::status),
        field("testsPassed", &R::tests_passed),
        field("base", &R::base),
        field("filesChanged", &R::files_changed),
        field("insertions", &R::insertions),
        field("deletions", &R::deletions),
        field("testFiles", &R::test_files),
        field("commits", &R::commits),
        field("lastActivity", &R::last_activity),
        field("dirty", &R::dirty),
        field("conflicts", &R::conflicts),
    };
};

template<>
struct Describe<worktrees::WorktreeRef> {
    using R = worktrees::WorktreeRef;
    static constexpr std::string_view name = "WorktreeRef";
    static constexpr auto fields = std::tuple { field("path", &R::path), field("branch", &R::branch) };
};

template<>
struct Describe<worktrees::BranchList> {
    using R = worktrees::BranchList;
    static constexpr std::string_view name = "BranchList";
    static constexpr auto fields = std::tuple {
        field("current", &R::current),
        field("branches", &R::branches),
        field("changes", &R::changes),
        field("blocked", &R::blocked),
    };
};

template<>
struct Describe<worktrees::RepoReadiness> {
    using E = worktrees::RepoReadiness;
    static constexpr std::string_view name = "RepoReadiness";
    static constexpr auto words = std::array {
        word(E::Ready, "ready"),
        word(E::Unborn, "unborn"),
        word(E::NotRepo, "not-repo"),
        word(E::Nested, "nested"),
    };
};

template<>
struct Describe<worktrees::RepoState> {
    using R = worktrees::RepoState;
    static constexpr std::string_view name = "RepoState";
    static constexpr auto fields = std::tuple { field("readiness", &R::readiness), field("untracked", &R::untracked) };
};

}
