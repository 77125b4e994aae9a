#pragma once

// Read-modify-write of a small state file that two writers must never interleave: writers of this
// process take turns through a mutex their caller owns, writers in other processes (a second window
// of the program, the command driver) through an flock on a lock file beside it, held from the read
// to the rename.

#include "base/result.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace ostley::platform {

// The current content (empty when the file is missing or does not read) turned into the new one.
using FileChange = std::function<Result<std::string>(std::string const& current)>;

// Creates the file's folder when missing, takes `turn`, then the flock on "<file>.lock", reads the
// file, and writes what `change` gives through `write_atomic`. Errors are the system's texts; a
// change that fails leaves the file as it was.
Result<void> update_locked(std::filesystem::path const& file, std::mutex& turn, FileChange const& change);

}
