#pragma once

// The preview servers this program started, noted in its own folder
// (`~/.nestrel/ostley/servers/<pid>.json`: the server's process id and start time, and the id and
// start time of the program instance that started it) for as long as they run. A server outlives a
// program that was killed (it runs in a session of its own) and keeps its port; the next instance
// ends every server whose instance has ended, so its port is free again and no server is left that
// nobody can stop.

#include "platform/process.h"

#include <cstddef>

namespace ostley::preview {

// Notes the started server as this instance's own (a note that cannot be written is let go: the
// server runs all the same).
void note_started_server(platform::ProcessId const& server);
// Drops the note once the server was ended.
void forget_started_server(platform::ProcessId const& server);

// Ends the servers of instances that have ended (each guarded against a reused process id) and drops
// their notes, and the notes of servers that are gone; answers how many servers were ended.
std::size_t end_servers_of_ended_instances();

}
