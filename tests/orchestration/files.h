#pragma once

// Small file helpers for the orchestration tests, which build the agent's folders by hand.

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

inline void write_file(std::filesystem::path const& path, std::string const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets a folder's modification time to `seconds` after a fixed moment, so equal numbers are equal times.
inline void set_mtime(std::filesystem::path const& path, int seconds)
{
    timespec times[2] = { { 1'600'000'000 + seconds, 0 }, { 1'600'000'000 + seconds, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline std::uint64_t now_ms()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}
