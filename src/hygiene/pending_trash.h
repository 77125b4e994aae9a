#pragma once

// The pending trash: what was discarded within the last ten seconds and can still be undone, as
// groups with a deadline, in the order they were added. One lock guards the table, held only inside
// these short operations, never across git, a file move or an event.
//
// A group is in exactly one of three states: being staged (its copy is not moved yet), pending, or
// being restored by an undo. All three count as pending for the sweeps that purge leftovers from a
// trash folder, so a copy is never purged while it can still come back; only a pending group can be
// taken for undo or committed.

#include "hygiene/trash_entries.h"
#include "tasks/live_task.h"

#include "base/result.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::hygiene {

inline constexpr std::uint64_t undo_window_ms = 10'000;

enum class GroupState : std::uint8_t { Staging, Pending, Restoring };

struct TrashGroup {
    std::uint64_t id { 0 };
    std::string key; // a copy's folder, "session:<id>" or a task id
    std::vector<StagedEntry> staged;
    std::vector<tasks::LiveTask> tasks;
    std::uint64_t deadline { 0 }; // milliseconds since 1970
    GroupState state { GroupState::Pending };
};

// The table of one running program; start-up keeps one under management, a test makes its own.
class PendingTrash {
public:
    // Adds a group in the Staging state (staging a copy registers it before the move); answers its
    // id.
    std::uint64_t reserve(std::string key, std::vector<StagedEntry> entries, std::uint64_t now_ms);
    // The move succeeded: the group becomes pending and every other group under the same key leaves
    // the table (its entries stay in the trash until a sweep finds them).
    void settle(std::uint64_t id);
    // The move failed: the group leaves the table.
    void drop(std::uint64_t id);

    // Reserves and settles at once.
    void add(std::string key, std::vector<StagedEntry> entries, std::uint64_t now_ms);

    void queue_undo(tasks::LiveTask record, std::uint64_t now_ms);

    // Whether some group holds a task copy staged at that folder, the paths compared canonically.
    bool holds_copy_at(std::string_view staged_folder) const;
    bool holds_task(std::string_view task_id) const;

    // The first pending group that answers to the key, marked Restoring (it stays in the table so
    // the sweeps keep off its entries); "Nothing to undo — it was already removed" or "The undo
    // window has passed" otherwise.
    Result<TrashGroup> take_for_undo(std::string_view key, std::uint64_t now_ms);
    // After the undo: the group leaves the table.
    void finish_undo(std::uint64_t id);
    // A failed restore: the group is pending again, at the end, with its deadline unchanged.
    void requeue(std::uint64_t id);

    // Takes out every pending group whose deadline is at or before `now_ms`, in table order.
    std::vector<TrashGroup> take_due(std::uint64_t now_ms);

private:
    mutable std::mutex m_mutex;
    std::vector<TrashGroup> m_groups;
    std::uint64_t m_next_id { 1 };
};

}
