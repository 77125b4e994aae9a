#pragma once

// Task copies in the old location, `~/.nestrel/ostley/worktrees/<name>`, moved into their projects'
// `.nestrel/worktrees/<name>` with their task records beside them. Within one file system a copy moves
// by git's worktree move (a rename); across file systems it is copied, the copy compared with the
// original, git's registration switched to it, and only then the original removed. Each move is noted
// beside the old location first, so a move cut short (the program killed, the machine off) is put
// back or finished by the next migration: the copy is always whole in one of the two places.

#include "hygiene/hygiene_records.h"
#include "hygiene/in_use.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ostley::hygiene {

std::filesystem::path legacy_location(std::filesystem::path const& home);

LegacyMoveItem examine_legacy_copy(std::filesystem::path const& candidate, InUseSnapshot const& snapshot);
LegacyMoveItem move_legacy_copy(LegacyMoveItem item);

// Every sub-folder of the old location, examined, in path order.
std::vector<LegacyMoveItem> legacy_items(std::filesystem::path const& home, InUseSnapshot const& snapshot);
// Puts back or finishes the moves an earlier migration did not end.
void finish_interrupted_moves(std::filesystem::path const& home);

// The commands.
std::vector<LegacyMoveItem> hygiene_legacy_preview(tasks::LiveTasks const& live, shell::Windows& windows);
std::vector<LegacyMoveItem> hygiene_legacy_migrate(tasks::LiveTasks const& live, shell::Windows& windows, std::vector<std::string> const& paths);

}
