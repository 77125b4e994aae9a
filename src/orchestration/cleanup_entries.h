#pragma once

// Readers of folder listings and of git's worktree listing for the cleanup: staged copies of agent
// session records in the session trash, one block of `git worktree list --porcelain`, and the
// sub-folders of a folder. None of them reports an error: what cannot be read counts as absent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

struct StagedSession {
    std::filesystem::path home; // the session folder joined with "<id>.json"
    std::filesystem::path staged; // the staged copy in the trash
};

struct WorktreeEntry {
    std::string path; // as git prints it
    std::string branch; // the short name, or "(detached)"

    bool operator==(WorktreeEntry const&) const = default;
};

// A non-empty text of ASCII letters, digits, "-" and "_".
bool is_plain_id(std::string_view text);

// A staged copy named "<prefix>-<id>.json": the id is everything after the first "-".
std::optional<StagedSession> staged_session_entry(
    std::string_view name, std::filesystem::path const& trash, std::filesystem::path const& sessions);

// The staged copies of the trash folder, in listing order; none when it cannot be listed.
std::vector<StagedSession> staged_session_entries(
    std::filesystem::path const& trash, std::filesystem::path const& sessions);

// One block of the porcelain listing: its "worktree " line and its first "branch " line.
std::optional<WorktreeEntry> parse_worktree_block(std::string_view block);

// The full paths of the folder's entries that are folders (links followed), in listing order; none
// when it cannot be listed.
std::vector<std::filesystem::path> subfolders(std::filesystem::path const& folder);

}
