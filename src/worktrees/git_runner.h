#pragma once

// The one way this program runs git. Every call starts from the tool command for `git`, so the
// child gets the tool search path, and adds the same fixed options and environment: the folders git
// runs in belong to the user (or to whoever made the repository), and their configuration must not
// make a plain query start programs of its own:
//   -c core.fsmonitor=false            no file-system monitor hook
//   --no-ext-diff --no-textconv        no external diff or text conversion programs (diff, log, show)
//   GIT_TERMINAL_PROMPT=0              never wait on a credential prompt
// None of them changes what git answers. Arguments go to git one each, never through a shell.
//
// The result shapes of the family differ only in how they read the captured output.

#include "base/result.h"
#include "tools/tool_command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::worktrees {

using GitArgs = std::vector<std::string>;

// An environment setting for one run: set to `value`, or removed when `value` is empty.
struct GitEnvSetting {
    std::string name;
    std::string value;
};

// One finished git run, both streams decoded as UTF-8 (invalid bytes replaced by U+FFFD).
struct GitRun {
    std::uint32_t exit_code { 0 };
    std::string out;
    std::string err;
};

// The spawn core of the family: git with the fixed options, the caller's arguments, in `folder`,
// stdin closed (or `input` and nothing else), both streams captured in full, waiting without a time
// limit. Fails only when git cannot be started (the operating system's text).
Result<GitRun> run_git_process(
    std::string_view folder, GitArgs const& args, std::vector<GitEnvSetting> const& settings = {}, std::string_view input = {});

// The argument list git is given: the fixed options placed around the caller's arguments.
GitArgs with_fixed_options(GitArgs const& args);

// git with the fixed options and environment and the caller's arguments, not yet started, its PATH
// the given search path: the runs below, and the clone, which reads git's output as it streams.
tools::ToolCommand git_command(GitArgs const& args, std::string search_path);

// Success: standard output, trailing white space removed. Failure: standard error, trimmed.
Result<std::string> run_git(std::string_view folder, GitArgs const& args);
// Success: standard output, trimmed at both ends. Failure: standard error, trimmed.
Result<std::string> run_git_trimmed(std::string_view folder, GitArgs const& args);
inline Result<std::string> git_capture(std::string_view folder, GitArgs const& args)
{
    return run_git_trimmed(folder, args);
}
// `git_capture` with environment settings for this one run.
Result<std::string> git_capture_env(std::string_view folder, std::vector<GitEnvSetting> const& settings, GitArgs const& args);
// Success: standard output exactly as printed. Failure as `git_capture`.
Result<std::string> git_stdout(std::string_view folder, GitArgs const& args);
// Whether git started and exited with 0.
bool git_succeeds(std::string_view folder, GitArgs const& args);
// The exit code with standard output trimmed at the end, whatever the code; nothing when git cannot start.
std::optional<std::pair<std::uint32_t, std::string>> git_status_output(std::string_view folder, GitArgs const& args);
// `git_status_output` of a command that reads its standard input (`--stdin`), given `input` whole.
std::optional<std::pair<std::uint32_t, std::string>> git_status_output_fed(
    std::string_view folder, GitArgs const& args, std::string_view input);

// The e-mail address of the commits the program makes itself.
std::string commit_email();
// `git_capture` under the program's own committer identity, whatever the user's configuration says.
Result<std::string> git_with_identity(std::string_view folder, GitArgs const& args);

}
