#pragma once

// Runs one install or repair command while everything it prints reaches the page line by line, as
// it arrives: the scanner installs and the toolchain fixes both go through here.

#include "base/result.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// Takes one output line (without its line ending); called on the thread that runs the command.
using LineSink = std::function<void(std::string_view line)>;

// A line longer than this is passed on in pieces of this size, so output without line feeds cannot
// grow the program's memory.
inline constexpr std::size_t streamed_line_limit = 64 * 1024;
// Once the command has ended, how long a pipe still held open by something it left behind is read.
inline constexpr std::chrono::milliseconds streamed_drain_limit { 2'000 };

// The "$ " line that announces a command: its words as given, joined by single blanks.
std::string announce_line(std::vector<std::string> const& argv);

// Pushes the "$ " line, resolves the words (`locate_python_and_bash`, working folder `home`), starts
// the program in `home` with standard input from /dev/null, and pushes each line of standard output
// and standard error in the order they arrive. Both streams are read to their end; bytes that are not
// UTF-8 are replaced, never a reason to stop reading. Gives the exit code (128 + n after signal n),
// the resolver's text, or "could not start <program>: <system text>".
Result<int> run_streamed(std::vector<std::string> const& argv, std::string const& home, std::string const& search_path,
    LineSink const& push);

}
