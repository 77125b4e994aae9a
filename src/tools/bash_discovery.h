#pragma once

// The bash that runs a check's `bash` word, and the interpreter a script's `#!` line names.

#include "base/result.h"
#include "tools/probes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// Where bash is, and the search path its child gets.
struct BashLocation {
    std::string bash;
    std::string search_path;
};

// The two override variables (`NESTREL_SHELL`, then `CLAUDE_CODE_GIT_BASH_PATH`) when they name a file
// that passes the test, then `bash` on the search path.
Result<BashLocation> find_bash(std::string_view search_path, EnvLookup const& env_var, FileTest const& is_executable);

// The first line of a file, from at most its first 256 bytes.
std::optional<std::string> read_first_line(std::string_view folder, std::string_view name);

// Whether a path's last component has an extension (`run.` has one, `..` and `.profile` do not).
bool has_extension(std::string_view word);

// A word naming a script below the current folder: it holds a `/`, does not start with one, and its last
// component has no extension.
bool is_relative_script(std::string_view word);

// The text after the last `/`.
std::string program_base_name(std::string_view word);

// The program and arguments a `#!` line names, `env` and its options and assignments skipped.
std::optional<std::vector<std::string>> shebang_command(std::string_view line);

}
