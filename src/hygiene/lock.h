#pragma once

// The hygiene lock of one project, `.nestrel/hygiene.lock`: every clean-up that deletes, archives or
// prunes takes it first, so two clean-ups of a project never overlap, across threads and processes
// (a second copy of the program, or another tool that honours the file).
//
// The file is created exclusively and holds one line for people and other tools:
// {"at":<seconds>,"by":"ostley","pid":<pid>}. While it is held its modification time is refreshed
// about once a minute, and the holder keeps an exclusive flock on it, so a lock whose holder lives is
// never taken for stale. A lock that holds this program's record while nobody holds its flock was left
// by a holder that died (a kill, a power cut), and is stale at once; any other lock file is stale once
// it is older than 900 seconds. A stale lock is replaced under that flock, so two processes finding
// the same stale lock cannot both take it. The holder deletes the file as its last step, and only
// while it is still the file this process created.

#include "base/result.h"
#include "platform/fd.h"

#include <chrono>
#include <filesystem>
#include <memory>

namespace ostley::hygiene {

inline constexpr double stale_lock_seconds = 900;

class HygieneLock {
public:
    // Takes the lock of the project folder: "another clean-up is running" while someone holds it.
    static Result<HygieneLock> take(
        std::filesystem::path const& project, std::chrono::milliseconds heartbeat = std::chrono::seconds(60));

    HygieneLock(HygieneLock&&) noexcept;
    HygieneLock& operator=(HygieneLock&&) noexcept;
    ~HygieneLock();

    std::filesystem::path const& path() const;
    // Deletes the file (failures ignored); the destructor does it otherwise.
    void release();

private:
    struct Held;
    explicit HygieneLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> m_held;
};

// The lock of `project`, as a function for callers that only need to know whether they got it.
inline Result<HygieneLock> hygiene_lock(std::filesystem::path const& project)
{
    return HygieneLock::take(project);
}

}
