#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostley::platform {

// The whole file as bytes; nothing when it cannot be opened or read, or is not a regular file (a FIFO
// or a device put in a state file's place must not hang the reader).
std::optional<std::string> read_whole_file(std::filesystem::path const& path);

}
