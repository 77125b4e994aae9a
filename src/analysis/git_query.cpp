/*
 * Runs git once per question and reduces the outcome to its trimmed output or nothing, so callers
 * cannot tell a git that failed to start from one that exited with an error.
 */
#include "analysis/git_query.h"

#include "analysis/text_rules.h"
#include "worktrees/git_runner.h"

#include <algorithm>

namespace ostley::analysis {

std::optional<std::string> git_query(std::string_view folder, std::vector<std::string> const& args)
{
    auto run = worktrees::run_git_process(folder, args);
    if (!run || run->exit_code != 0)
        return std::nullopt;
    return std::string(trim_white(run->out));
}

std::optional<std::string> git_line(std::string_view folder, std::vector<std::string> const& args)
{
    auto answer = git_query(folder, args);
    if (!answer || answer->empty())
        return std::nullopt;
    return answer;
}

bool is_commit_id(std::string_view text)
{
    // Upper-case hex digits are refused: "abc1234" passes, "ABC1234" does not.
    return text.size() >= 7 && text.size() <= 64
        && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}
