/*
 * Keeps one JSON note per started server, named by its process id, so that a later instance can
 * end servers whose owner is gone. Starting writes the note, an orderly end removes it, and the
 * sweep handles what is left.
 */
#include "preview/server_records.h"

#include "json/value.h"
#include "platform/process_notes.h"

#include <fmt/format.h>

#include <chrono>
#include <string>

namespace ostley::preview {

namespace {

    constexpr std::string_view notes_folder = ".nestrel/ostley/servers";

    std::string note_name(int pid)
    {
        return fmt::format("{}.json", pid);
    }

}

void note_started_server(platform::ProcessId const& server)
{
    auto notes = platform::ProcessNotes::open(notes_folder, platform::CreateMissing::Yes);
    auto start = server.start_time ? server.start_time : platform::process_start_time(server.pid);
    auto own = platform::this_process_noted();
    // Without both start times a reused process id could not be told from the noted process, so no
    // note is written.
    if (!notes || !start || !own)
        return;
    auto note = json::Value::object();
    platform::note_process(note, "owner_pid", "owner_start", *own);
    platform::note_process(note, "pid", "start", { server.pid, start });
    (void)notes->write(note_name(server.pid), note);
}

void forget_started_server(platform::ProcessId const& server)
{
    if (auto notes = platform::ProcessNotes::open(notes_folder, platform::CreateMissing::No))
        notes->remove(note_name(server.pid));
}

std::size_t end_servers_of_ended_instances()
{
    auto notes = platform::ProcessNotes::open(notes_folder, platform::CreateMissing::No);
    if (!notes)
        return 0;
    std::size_t ended = 0;
    for (auto const& [name, note] : notes->read_all()) {
        auto owner = platform::noted_process(note, "owner_pid", "owner_start");
        auto server = platform::noted_process(note, "pid", "start");
        // Incomplete notes, notes whose name does not match their server and those of living
        // owners are left alone, which spares this instance's own servers.
        if (!owner || !server || name != note_name(server->pid) || platform::process_lives(*owner))
            continue;
        if (platform::process_lives(*server)) {
            platform::kill_process_tree(*server);
            platform::wait_for_group_end(server->pid, std::chrono::seconds(2));
            ++ended;
        }
        // Removed last, so that a sweep cut short leaves the note for the next one.
        notes->remove(name);
    }
    return ended;
}

}
