#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ostley::platform {

// The whole file as bytes; nothing when it cannot be opened or read, or is not a regular file (a FIFO
// or a device put in a state file's place must not hang the reader), or holds more than `limit`
// bytes (then it is not read at all, or no further than the limit when it grows while read).
std::optional<std::string> read_whole_file(std::filesystem::path const& path, std::uint64_t limit = UINT64_MAX);

}
