#pragma once

// A task copy's branch merged into its project the way the program merges it, with the merge record
// the project keeps for the copy `.nestrel/worktrees/abc` (which no longer exists).

#include "support/git_repo.h"

#include <fmt/format.h>

#include <functional>
#include <string>

namespace ostley::testing {

// Commits what `work` writes on the branch nestrel/abc, merges it with --no-ff and records the merge.
// Gives the merge commit.
inline std::string merge_task_copy(GitRepo const& repo, std::function<void()> const& work)
{
    repo.git_ok({ "checkout", "-q", "-b", "nestrel/abc" });
    work();
    repo.commit_all("session changes");
    repo.git_ok({ "checkout", "-q", "-" });
    repo.git_ok({ "merge", "-q", "--no-ff", "-m", "Merge session nestrel/abc", "nestrel/abc" });
    auto sha = repo.git_ok({ "rev-parse", "HEAD" });
    repo.write(".nestrel/merged/abc.json", fmt::format(R"({{"sha":"{}","branch":"nestrel/abc"}})", sha));
    return sha;
}

}
