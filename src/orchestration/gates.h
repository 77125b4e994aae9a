#pragma once

// Gate programs: the project's gates file handed to the page as text, and gate commands (an
// argument vector, or one shell text) run through the time-limited runner with a fixed limit.

#include "base/result.h"
#include "json/pair_codec.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostley::orchestration {

inline constexpr std::chrono::seconds gate_time_limit { 300 };

// The exit code (-1 after the time limit) and the output; written as a two-element array.
using GateResult = std::pair<std::int32_t, std::string>;

// `.nestrel/gates.json` of the folder as UTF-8 text; the empty text when it does not read.
std::string read_gates_file(std::string const& folder);

Result<GateResult> run_gate_command(std::string const& folder, std::string program, std::vector<std::string> args,
    std::chrono::nanoseconds limit = gate_time_limit);

// Both refuse a command that the folder's gates file names while its content is not confirmed.
Result<GateResult> run_gate_argv(std::string const& cwd, std::vector<std::string> const& argv);
Result<GateResult> run_functional(std::string const& cwd, std::string const& command);

std::string gate_result_json(GateResult const& result);

}
