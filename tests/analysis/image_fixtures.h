#pragma once

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <string_view>

// Small image files for the listing and reading tests: real bytes on disk, written whole.
inline constexpr std::string_view png_signature { "\x89PNG\r\n\x1a\n", 8 };

inline void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes that starts with `head` and is zero after it (sparse, so big ones are cheap).
inline void write_sized(std::filesystem::path const& path, std::string_view head, std::uintmax_t size)
{
    write_file(path, head);
    std::filesystem::resize_file(path, size);
}

inline void set_mtime_seconds(std::filesystem::path const& path, long seconds)
{
    struct timespec const times[2] = { { seconds, 0 }, { seconds, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}
