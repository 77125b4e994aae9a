#pragma once

// Cloning a repository into a new project folder, first with the GitHub command-line tool (which
// uses the user's GitHub sign-in) and, when that gives no clone, with git, reporting git's progress
// lines as they stream in. The clone is made in a fresh folder beside its destination and moved into
// place only once it succeeded, so a failed or interrupted clone never leaves a half folder where the
// project should be, and never costs the folder it was to replace.

#include "base/result.h"
#include "tools/tool_command.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::worktrees {

// One progress report: git's phase, its percentage, and the place of the whole clone.
struct CloneProgress {
    std::string phase;
    std::uint8_t pct { 0 };
    std::uint8_t overall { 0 };
};

using CloneProgressSink = std::function<void(CloneProgress const&)>;

struct CloneRequest {
    std::string url; // passed to the tools as given
    std::optional<std::string> parent;
    std::optional<std::string> name_override;
    bool overwrite { false };
};

// The user, at sign, host, colon and path form of an SSH address: an "@" before the first ":", and
// at least one character after that ":".
bool is_scp_like_url(std::string_view text);
// Whether the text may be handed to the tools as a repository address.
bool clone_url_ok(std::string_view url);

// ASCII letters, digits, "-", "." and "_" kept, every other character dropped.
std::string sanitize_repo_name(std::string_view name);
// The folder name a URL gives: its last path piece without ".git", sanitised; "repo" when nothing
// (or only dots) remains.
std::string repo_name_from_url(std::string_view url);

// The report one segment of git's progress output makes, if any.
std::optional<CloneProgress> parse_progress_segment(std::string_view segment);

// git's standard error as it streams in: reports go to the sink at once, every other line is kept
// for the error text.
class CloneProgressReader {
public:
    explicit CloneProgressReader(CloneProgressSink sink);

    void feed(std::string_view bytes);
    // The end of the stream: what is left unfinished becomes a line too.
    void finish();
    // The last five kept lines, trimmed, blank ones left out, joined by "\n".
    std::string error_text() const;

private:
    void segment(std::string_view bytes);

    CloneProgressSink m_sink;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

// Runs a prepared child (standard error piped) and reads its progress. A stop request ends the
// child's whole process tree. Success when it exits with 0; else the reader's error text.
Result<void> parse_clone_progress(tools::ToolCommand command, CloneProgressSink const& sink, std::stop_token stop = {});

// `program` ("gh" or "git") with the arguments, `PATH` set to the tool search path.
Result<void> run_clone_command(std::string_view search_path, std::string_view program, std::vector<std::string> const& args,
    CloneProgressSink const& sink, std::stop_token stop = {});

// The default clone folder: `repos_dir` of the settings when absolute, else `NESTREL_REPOS_DIR` when
// absolute, else `<home>/.nestrel/ostley/repos`. Not created here.
Result<std::filesystem::path> default_clone_folder();

// The body of `clone_repo`: the new folder's path.
Result<std::string> clone_repository(CloneRequest const& request, CloneProgressSink const& sink, std::stop_token stop = {});

}
