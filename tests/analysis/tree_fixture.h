/*
 * Plants files, folders, links and FIFOs under a root, creating missing parent folders on the way,
 * and reads files back for comparison.
 */
#pragma once

// Small project trees for the analysis tests: files written under a root, links and FIFOs planted.

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace ostley::fixture {

// Binary mode writes the bytes exactly as given. An existing file is replaced, which lets a test
// change a file between two scans.
inline void write_file(std::filesystem::path const& root, std::string const& relative, std::string const& content = "x")
{
    auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline void make_folder(std::filesystem::path const& root, std::string const& relative)
{
    std::filesystem::create_directories(root / relative);
}

// The target doesn't have to exist, so a dangling link can be made too.
inline void make_link(std::filesystem::path const& root, std::string const& relative, std::filesystem::path const& target)
{
    std::filesystem::create_directories((root / relative).parent_path());
    std::filesystem::create_symlink(target, root / relative);
}

inline void make_fifo(std::filesystem::path const& root, std::string const& relative)
{
    std::filesystem::create_directories((root / relative).parent_path());
    ::mkfifo((root / relative).c_str(), 0600);
}

// A file that can't be opened reads as an empty string.
inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}
