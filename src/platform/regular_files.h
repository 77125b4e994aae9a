#pragma once

// Regular files read from folders that other programs write (agent sessions, other tools'
// transcripts): a link at the file itself is refused rather than followed, and anything that is not
// a regular file (a FIFO, a device, a folder) is refused without ever blocking on it.

#include "base/result.h"
#include "platform/fd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostley::platform {

// A file's last modification, in milliseconds since 1970 (0 before it), and its size in bytes.
struct FileStamp {
    std::uint64_t modified_ms { 0 };
    std::uint64_t size { 0 };
};

// Opens `path` for reading; fails on a link at its last component and on anything not regular.
Result<Fd> open_regular_file(std::filesystem::path const& path);
// The same for `root` joined with `components`, refusing a link at any component below the root.
Result<Fd> open_regular_beneath(std::filesystem::path const& root, std::vector<std::string> const& components);

// Reads up to `size` bytes (0 at the end of the file).
Result<std::size_t> read_some(Fd const& file, char* buffer, std::size_t size);
// The rest of the file, at most `limit` bytes of it.
Result<std::string> read_rest(Fd const& file, std::uint64_t limit = UINT64_MAX);
Result<void> seek_to(Fd const& file, std::uint64_t offset);

// The stamp of an open file, or of a path (links followed); nothing when it cannot be read or the
// file was changed before 1970.
std::optional<FileStamp> file_stamp(Fd const& file);
std::optional<FileStamp> file_stamp(std::filesystem::path const& path);

// The whole of a regular file at `path` (a link at it refused); nothing when it cannot be read.
std::optional<std::string> read_regular_file(std::filesystem::path const& path);

}
