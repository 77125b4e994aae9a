#pragma once

// Whether a project folder can hold isolated task copies, and making it ready: a repository of its
// own whose HEAD is a commit. Task-copy creation shares the test and the wording of git failures.

#include "base/result.h"
#include "json/record.h"
#include "worktrees/git_runner.h"
#include "worktrees/repo_results_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

// The result of `prepare_repo`.
struct PrepareRepoResult {
    bool initialized { false }; // a repository was created
    bool fallback_identity { false }; // the first commit was made as the program, git having no identity
    std::uint64_t committed_files { 0 };
};

// The name and address of a first commit made where git has no identity configured.
inline constexpr std::string_view fallback_user_name = "Vemra Ostley";

RepoReadiness folder_readiness(std::string_view folder);
inline RepoReadiness folder_git_state(std::string_view folder)
{
    return folder_readiness(folder);
}

// git's error text as a sentence for the user about making an isolated copy.
std::string isolation_error_text(std::string_view git_error);
inline std::string isolated_copy_error(std::string_view git_error)
{
    return isolation_error_text(git_error);
}

// Non-empty lines of the command's output that do not begin with ".nestrel/"; 0 when it fails.
std::uint64_t count_listed_files(std::string_view folder, GitArgs const& args);

// git with `options` in front of `args`; a failure becomes `isolation_error_text` of git's text.
Result<std::string> run_commit_step(std::string_view folder, GitArgs const& options, GitArgs const& args);

// Why a repository must not be made of `folder`: it is the root of the file system, the user's home
// folder itself or a folder of the system, where a repository would take in every file beneath.
// Nothing for any other folder.
std::optional<std::string> folder_unfit_for_repository(std::string_view folder);

// The body of `repo_state`: never fails.
RepoState repo_readiness(std::string_view folder);
// The body of `prepare_repo`.
Result<PrepareRepoResult> prepare_repo_ready(std::string_view folder, bool include_files);

}

template<> struct ostley::json::Describe<ostley::worktrees::PrepareRepoResult> {
    using R = ostley::worktrees::PrepareRepoResult;
    static constexpr std::string_view name = "PrepareRepoResult";
    static constexpr auto fields = std::tuple {
        field("initialized", &R::initialized),
        field("fallback_identity", &R::fallback_identity),
        field("committed_files", &R::committed_files),
    };
};
