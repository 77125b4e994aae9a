#pragma once

// The fresh folders of clones in progress, `.<name>.clone-<hex>` beside their destination, noted in
// the program's own folder (`~/.nestrel/ostley/clones/<hex>.json`, with the folder and the process
// that clones into it) before git starts. A clone that a kill cut short leaves its folder and its
// note; the next clone into that parent and the daily pass remove the folders whose note names a
// process that has ended, and only those: a folder of that shape without a note is someone else's.

#include "base/result.h"

#include <filesystem>
#include <optional>

namespace ostley::worktrees {

// Notes the fresh folder as this process's clone in progress.
Result<void> note_clone_in_progress(std::filesystem::path const& fresh);
// Drops the note once the folder is gone or in place.
void forget_clone_in_progress(std::filesystem::path const& fresh);

// Removes the leftovers of ended clones beside `parent` (every parent when none is given) with their
// notes; answers how many folders went.
std::size_t remove_clone_leftovers(std::optional<std::filesystem::path> const& parent);

}
