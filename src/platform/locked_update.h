#pragma once

// Read-modify-write of a small state file that two writers must never interleave: writers in this
// process and in others (a second window of the program, the command driver) take turns through an
// flock on a lock file beside it, held from the read to the rename. Each turn opens the lock file
// afresh, and flock keeps two open descriptions of one file apart even within one process; a mutex
// the caller owns may be passed as well, so that threads of this process wait on it first.

#include "base/result.h"
#include "platform/fd.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace ostley::platform {

// An exclusive flock on "<file>.lock", released when the object is dropped.
class FileLock {
public:
    explicit FileLock(Fd fd)
        : m_fd(std::move(fd))
    {
    }

private:
    Fd m_fd;
};

// Creates the file's folder when missing, then waits for the flock on "<file>.lock" (a link there is
// refused). Errors are the system's texts.
Result<FileLock> lock_beside(std::filesystem::path const& file);

// The current content (empty when the file is missing or does not read) turned into the new one.
using FileChange = std::function<Result<std::string>(std::string const& current)>;

// Takes `turn`, then the flock on "<file>.lock", reads the file, and writes what `change` gives
// through `write_atomic`. Errors are the system's texts; a change that fails leaves the file as it was.
Result<void> update_locked(std::filesystem::path const& file, std::mutex& turn, FileChange const& change);
// The same with the flock alone.
Result<void> update_locked(std::filesystem::path const& file, FileChange const& change);

}
