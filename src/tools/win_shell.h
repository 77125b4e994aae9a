#pragma once

#include "base/result.h"
#include "tools/probes.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// Where bash is, and the search path its child gets (Git's own folders first when it is Git's usr\bin bash).
struct BashLocation {
    std::string bash;
    std::string search_path;
};

using RegistryGitRoot = std::function<std::optional<std::string>()>;

// Git Bash on Windows: the two override variables, the usual install folders, Git folders on the search
// path, then the install folder from the registry. Bash is never taken by name from the search path.
Result<BashLocation> find_git_bash(std::string_view search_path, EnvLookup const& env_var, FileTest const& is_file,
    RegistryGitRoot const& registry_git_root);

// bash here: the two override variables, then `bash` on the search path.
Result<BashLocation> find_bash(std::string_view search_path, EnvLookup const& env_var, FileTest const& is_executable);

// The Git for Windows install folder named in `reg query ... /v InstallPath` output.
std::optional<std::string> install_path_from_reg_output(std::string_view output);

// Runs `reg query <key> /v InstallPath` and gives its standard output; absent when it cannot run.
using RegQuery = std::function<std::optional<std::string>(std::string_view key)>;

// The install folder from the machine's, then the user's key; set once found and kept for the process.
class RegistryGitRootCache {
public:
    std::optional<std::string> find(RegQuery const& query);

private:
    std::mutex m_mutex;
    std::optional<std::string> m_value;
};

// The process-wide cache over the registry. This machine has no registry, so it is absent.
std::optional<std::string> git_bash_from_registry();

// The first line of a file, from at most its first 256 bytes.
std::optional<std::string> read_first_line(std::string_view folder, std::string_view name);

// Whether a path's last component has an extension (`run.` has one, `..` and `.profile` do not).
bool has_extension(std::string_view word);

bool is_relative_script(std::string_view word);

// The text after the last separator, without a trailing `.exe` (any case).
std::string program_base_name(std::string_view word);

// The program and arguments a `#!` line names, `env` and its options and assignments skipped.
std::optional<std::vector<std::string>> shebang_command(std::string_view line);

// A check line whose first word is a script is rewritten to run it through its interpreter, for a
// command interpreter that cannot read `#!` lines. A shell here reads them itself: the line stays.
std::string shell_command_line(std::string_view folder, std::string_view line, PathStyle style = host_path_style);

}
