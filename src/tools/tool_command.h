#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "tools/node_discovery.h"
#include "tools/probes.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// A developer-tool child process, not yet started. It inherits this process's environment (less the
// service key and address, which a project's tools never get) with the overrides on top, or only the
// overrides after `clear_env`. Its program, when a bare name, is found on the child's own PATH.
class ToolCommand {
public:
    struct EnvOverride {
        std::string name;
        std::optional<std::string> value; // none: removed from the child's environment

        bool operator==(EnvOverride const&) const = default;
    };

    ToolCommand(std::string program, std::string search_path);

    std::string const& program() const { return m_program; }
    std::vector<std::string> const& arguments() const { return m_arguments; }
    std::string const& cwd() const { return m_cwd; }
    std::vector<EnvOverride> const& env_overrides() const { return m_overrides; }
    bool env_cleared() const { return m_env_cleared; }

    ToolCommand& arg(std::string argument);
    ToolCommand& args(std::vector<std::string> const& arguments);
    ToolCommand& set_cwd(std::string folder);
    ToolCommand& set_env(std::string name, std::string value);
    ToolCommand& remove_env(std::string name);
    // Drops the inherited environment and every override so far; the caller sets its own afterwards.
    ToolCommand& clear_env();
    ToolCommand& set_stdin(platform::Stdio mode, int fd = -1);
    ToolCommand& set_stdout(platform::Stdio mode, int fd = -1);
    ToolCommand& set_stderr(platform::Stdio mode, int fd = -1);

    // The value the child will see for a name.
    std::optional<std::string> env_value(std::string_view name) const;

    // The complete description the process layer starts: environment, resolved program, streams.
    platform::SpawnSpec spawn_spec() const;
    Result<platform::Child> spawn() const;
    // Runs to the end with both output streams drained, however much or whatever bytes the child prints.
    Result<platform::Captured> run_capture(
        std::string_view stdin_data = {}, std::optional<std::chrono::milliseconds> timeout = {}) const;

private:
    std::vector<std::string> child_environment() const;

    std::string m_program;
    std::vector<std::string> m_arguments;
    std::string m_cwd;
    bool m_env_cleared { false };
    std::vector<EnvOverride> m_overrides;
    platform::Stdio m_stdin { platform::Stdio::Null };
    platform::Stdio m_stdout { platform::Stdio::Pipe };
    platform::Stdio m_stderr { platform::Stdio::Pipe };
    int m_stdin_fd { -1 };
    int m_stdout_fd { -1 };
    int m_stderr_fd { -1 };
};

// Variables of this process that no tool command passes on unless its caller sets them itself.
bool is_withheld_variable(std::string_view name);

using NodeFinder = std::function<Result<NodeLocation>(std::string_view search_path)>;

// Both search lists merged without repeats, with node's folder at the end when found.
std::string child_search_path(
    std::string_view first, std::optional<std::string_view> second, NodeFinder const& find);

// The search path for child tools: this process's PATH without repeats, node's folder added when node
// is found; rebuilt at every call, so a tool installed while the program runs is seen.
std::string tool_path_env();
std::string managed_tool_path();

ToolCommand tool_command(std::string program);
ToolCommand tool_command_with_path(std::string program, std::string search_path);

// Runs the command in the folder; inside a task copy or flow folder every build shares the project's cache.
void set_cargo_target_dir(ToolCommand& command, std::string_view folder);

// A program along a search path: the first usable folder that holds it.
std::optional<std::string> find_on_path(std::string_view search_path, std::string_view name, FileTest const& is_file);
std::optional<std::string> find_on_path(std::string_view search_path, std::string_view name);

// The working folder of managed tool runs: HOME when it is a folder, else the root folder.
std::string tool_env_home();

// How long a probe may run: a tool that hangs on `--version` (waiting on a lock, a network share, a
// prompt) answers nothing instead of holding the check.
inline constexpr std::chrono::seconds managed_probe_limit { 20 };

// Runs a short probe of a tool (`<tool> --version`) and gives what it printed, or nothing when it could not
// be resolved or started, did not exit with 0 or ran out of time (its whole tree is then ended).
std::optional<std::string> run_managed_tool(std::string_view search_path, std::vector<std::string> argv,
    std::chrono::milliseconds limit = managed_probe_limit);

}
