#pragma once

// How the workbench runs a JavaScript project's own tools: which package manager a folder uses, its
// dev script, and a dev-server command made ready so that a project whose dependencies were never
// installed still starts (an install step is put in front of it).

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

// The words that start a program.
std::vector<std::string> single_arg(std::string_view program);

// The words of `single_arg` joined by single spaces, each word holding a "/" shell-quoted; nothing
// when the program cannot be found.
std::optional<std::string> resolve_node_or_report(std::string_view program);

// A dev-server command ready to run in the project folder.
struct DevCommand {
    std::string path; // the search path it runs with, as the caller gave it
    std::string command;
    bool installs { false }; // an install step comes first: callers allow a longer start-up
};

// "dev" when package.json's `scripts` has a text entry "dev", else "start" likewise, else nothing.
std::optional<std::string> dev_script_name(std::string_view package_json);

// The manager of the folder's first lock file, else its package.json `packageManager` (cut at "@")
// when that names one of npm, bun, pnpm or yarn.
std::optional<std::string> lockfile_package_manager(std::string_view folder);
// The folder's own manager, else its workspace root's, else "npm".
std::string detect_package_manager(std::string_view folder);
bool is_package_manager(std::string_view word);

// `resolve_node_or_report` of a package manager found on the search path; nothing when it is not there.
std::optional<std::string> resolve_package_manager(std::string_view program, std::string_view search_path);

// A command led by a package manager with that word resolved; any other command unchanged; the
// "Node.js not found" error when the package manager cannot be found.
Result<std::string> node_not_found(std::string_view command, std::string_view search_path);
Result<DevCommand> prepare_dev_command(std::string_view folder, std::string_view command, std::string_view search_path);

}
