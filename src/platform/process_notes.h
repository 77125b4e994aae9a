#pragma once

// Notes that name a process by its id and start time, kept one JSON object to a file in a folder of
// the program's own beneath the home folder, so that a later instance can tell a process that still
// runs from one that has ended, and the noted process from another one that got its reused id.

#include "base/result.h"
#include "json/value.h"
#include "platform/folder.h"
#include "platform/process.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::platform {

// This process's id with its start time; nothing when the start time cannot be read.
std::optional<ProcessId> this_process_noted();
// Whether the process `id` names still runs: its start time is known and is the one noted, so a
// process that got the ended one's id is not taken for it.
bool process_lives(ProcessId const& id);

// Sets `pid_key` and `start_key` of the object `note` to the id and start time of `id`, which must be
// known.
void note_process(json::Value& note, std::string_view pid_key, std::string_view start_key, ProcessId const& id);
// The process `note` names under `pid_key` and `start_key`: both whole numbers, the id one a process
// can have (1 to 2^31 - 1); nothing otherwise, so a note not of the program's making names no process.
std::optional<ProcessId> noted_process(json::Value const& note, std::string_view pid_key, std::string_view start_key);

class ProcessNotes {
public:
    // The folder `relative` beneath the home folder (".nestrel/ostley/servers"), reached without
    // following links, its missing folders made with CreateMissing::Yes; nothing without a home
    // folder or when it cannot be reached.
    static std::optional<ProcessNotes> open(std::string_view relative, CreateMissing create);

    // Replaces the note `name` with `note` (compact JSON) in one step, as Folder::write_atomic does;
    // the system's text on failure.
    Result<void> write(std::string_view name, json::Value const& note) const;
    // Removes the note `name`; a missing note is no failure.
    void remove(std::string_view name) const;
    // The notes named "*.json" that are regular files of at most 64 KiB holding a JSON object, each
    // with its name, in the order the system lists them; any other file is left out.
    std::vector<std::pair<std::string, json::Value>> read_all() const;

private:
    explicit ProcessNotes(Folder folder)
        : m_folder(std::move(folder))
    {
    }

    Folder m_folder;
};

}
