/*
 * Serialises updates of a file by holding a lock on a neighbouring file while the content is read,
 * changed and replaced.
 */
#include "platform/locked_update.h"

#include "platform/atomic_write.h"
#include "platform/read_file.h"
#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace ostley::platform {

Result<FileLock> lock_beside(std::filesystem::path const& file)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return fail(system_error_text(error.value()));
    auto lock_path = file;
    lock_path += ".lock";
    // The lock has its own file because the rename replaces the target, and a lock on the old one
    // would not stop later writers.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return fail(system_error_text(errno));
    // A signal can interrupt the wait, which then starts again.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(system_error_text(errno));
    }
    return FileLock(std::move(lock));
}

Result<void> update_locked(std::filesystem::path const& file, FileChange const& change)
{
    // The lock is released when it is dropped, after the rename.
    auto held = TRY(lock_beside(file));
    auto next = TRY(change(read_whole_file(file).value_or(std::string())));
    return write_atomic(file, next);
}

Result<void> update_locked(std::filesystem::path const& file, std::mutex& turn, FileChange const& change)
{
    // Taken before the flock and released after it.
    std::lock_guard guard(turn);
    return update_locked(file, change);
}

}
