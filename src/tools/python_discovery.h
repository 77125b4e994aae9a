#pragma once

#include "base/result.h"
#include "tools/probes.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// Whether an interpreter with its extra arguments runs Python 3.
using PythonCheck = std::function<bool(std::string_view interpreter, std::vector<std::string> const& extra_args)>;

// What the command resolution consults; every caller passes `default_tool_probes` with its working folder.
struct ToolProbes {
    EnvLookup env_var;
    FileTest is_file;
    std::function<std::optional<std::string>(std::string_view name)> first_line;
    std::string work_dir;
    PythonCheck python_check;
};

ToolProbes default_tool_probes(std::string work_dir);

struct ResolvedCommand {
    std::vector<std::string> argv; // program first; empty only when the input was
    std::string search_path; // the child's PATH
};

// Turns a check's command words into a command to start: a relative script runs through its `#!`
// interpreter, `bash` becomes the bash found, `python`/`python3` a verified Python 3, and a bare name the
// full path found on the child's search path.
Result<ResolvedCommand> locate_python_and_bash(
    std::vector<std::string> argv, std::string search_path, ToolProbes const& probes);

// The interpreter's words: the project's virtual environment, else the first `python3`, then `python`,
// on the search path that runs Python 3.
Result<std::vector<std::string>> find_python3(std::string_view search_path, ToolProbes const& probes);

// Runs `<interpreter> <extra> -I -c "import sys; ..."` with a 10-second limit; true on exit code 0.
bool is_python3(std::string_view interpreter, std::vector<std::string> const& extra_args);

}
