/*
 * Turns a live task into the entry that is saved or shown. Neither function locks, so a caller
 * whose record others can reach holds its cell's mutex, as LiveTasks::records does.
 */
#include "tasks/live_task.h"

#include <chrono>

namespace ostley::tasks {

std::vector<std::string> incomplete_edits(LiveTask const& task)
{
    // The two lists are not merged: one pending write is enough to hide the whole list kept from
    // the last save.
    if (task.provenance.pending_writes.empty())
        return task.incomplete;
    std::vector<std::string> paths;
    paths.reserve(task.provenance.pending_writes.size());
    for (auto const& [id, path] : task.provenance.pending_writes)
        paths.push_back(path);
    return paths;
}

Entry entry_from_live(LiveTask const& task)
{
    Entry entry;
    entry.live = task.live;
    entry.pid = task.pid;
    entry.pid_start_time = task.pid_start_time;
    entry.revision = task.attention.revision;
    entry.status = task.attention.status;
    entry.window = task.window;
    entry.provenance.touched = task.provenance.touched;
    entry.provenance.session = task.provenance.session;
    entry.stop_cause = task.attention.stop_cause;
    // This rests on the order of the TaskStatus enumerators, so moving one across Waiting changes
    // the flag.
    entry.prov_cached = task.attention.status > TaskStatus::Waiting;
    entry.started_at = task.started_at;
    entry.pause = task.attention.pause;
    entry.pausing = task.attention.pausing;
    entry.incomplete = incomplete_edits(task);
    return entry;
}

}
