#pragma once

// The program's own server for a static site (a folder with an index.html and no package.json): a
// small Python program it keeps beside its settings, run with the project's Python. Unlike Python's
// plain http.server it refuses every dot-file and dot-folder (.env, .git/config) and every request
// whose Host is not the loopback address and port it serves, so neither another local process nor a
// web page through DNS rebinding reads the project's secrets while a preview runs.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::preview {

inline constexpr std::uint16_t static_server_port = 8000;

// The server's code, as it is written to its file.
std::string_view static_server_code();

// Writes the server to <ostley home>/bin/static-server.py (when what is there differs or others may
// read or write it) and answers the command that serves the working folder with it:
// "<python> '<file>' 8000 --bind 127.0.0.1". The folder is made private (0700), the file is written
// in one step with mode 0600, and a link at either is never followed: one at the folder is refused,
// one at the file replaced.
Result<std::string> static_server_command(std::string_view python);

}
