#pragma once

// One entry moved into a trash folder, and how it comes back or is finished off.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::hygiene {

class PendingTrash;

enum class EntryForm : std::uint8_t { TaskCopy, Session };

struct StagedEntry {
    EntryForm form { EntryForm::TaskCopy };
    std::string repo; // task copies: the project whose git owns the worktree
    std::string origin; // where it was; empty for a task copy found left in the trash
    std::string staged; // where it is in the trash
};

// "<ms>-<name>", the name reduced to ASCII letters, digits, "-" and "_" ("copy" when nothing is left).
std::string staged_name(std::uint64_t time_ms, std::string_view name);
// The time a staged name was made, read back from its "<ms>-" prefix.
std::optional<std::uint64_t> staged_time(std::string_view staged_path);

// Creates the folder (with its parents) and answers whether it is a real folder, not a link.
bool ensure_real_folder(std::filesystem::path const& path);

Result<StagedEntry> stage_to_trash(std::string_view repo, std::string_view folder, std::uint64_t time_ms);
// The destination a staging at `time_ms` moves the copy to.
std::string trash_destination(std::string_view repo, std::string_view folder, std::uint64_t time_ms);

Result<void> put_back_staged(StagedEntry const& entry);
Result<void> purge_staged(StagedEntry const& entry);

// The worktrees of a `git worktree list --porcelain` output that lie in a trash folder.
std::vector<StagedEntry> trash_leftovers(std::string_view repo, std::string_view porcelain);

// The agent's session folder and the session trash under the home folder; none without a home folder
// (the sessions live nowhere else).
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> session_trash_dirs();
std::optional<StagedEntry> stage_session_into_trash(
    std::filesystem::path const& sessions, std::filesystem::path const& trash, std::string_view id, std::uint64_t time_ms);
// A session entry for `entry` of the session trash when its name is "<prefix>-<session id>.json",
// the id after the first "-" that leaves a valid one, with its origin in `sessions`; nothing otherwise.
std::optional<StagedEntry> parse_trashed_session(std::filesystem::path const& sessions, std::filesystem::path const& entry);
// The trashed sessions of the session trash, in listing order: its regular files that
// `parse_trashed_session` reads. A link is never taken, whatever it points at, nor a folder; a trash
// that cannot be listed gives none.
std::vector<StagedEntry> trashed_sessions(std::filesystem::path const& sessions, std::filesystem::path const& trash);

// Whether a leftover may be purged by a sweep: never while some group holds it, nor while it is
// younger than the undo window (another running instance of the program may still undo it).
bool sweep_may_purge(StagedEntry const& entry, std::uint64_t now_ms, PendingTrash const& pending);

}
