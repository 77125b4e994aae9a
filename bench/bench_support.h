#pragma once
// What the benches share to build their fixtures: a helper command (git, du, uptime) that must
// succeed, or the bench stops saying which, and a fixture file written with its folders.
#include "platform/process.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostley::bench {

// Answers the command's standard output.
inline std::string run_or_exit(std::vector<std::string> const& args, std::filesystem::path const& cwd = {})
{
    platform::SpawnSpec spec;
    spec.program = args.front();
    spec.args.assign(args.begin() + 1, args.end());
    spec.env = platform::current_environment();
    spec.cwd = cwd.string();
    auto done = platform::run_capture(spec);
    if (!done || done->exit_code != 0) {
        fmt::print(stderr, "{} failed: {}\n", fmt::join(args, " "), done ? done->err : done.error().message);
        std::exit(1);
    }
    return done->out;
}

inline void write_file(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace ostley::bench
