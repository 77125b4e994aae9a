/*
 * Builds the description of a child process step by step and hands it to the process layer.
 * Changes to the environment are kept as a list of overrides and applied only when spawn_spec puts
 * the description together, so setters may be called in any order except around clear_env, which
 * wipes what came before. The same PATH serves twice: the child receives it, and a bare program
 * name is looked up on it. The free functions supply that PATH and, in run_managed_tool, carry a
 * short probe from its words to its decoded output.
 */
#include "tools/tool_command.h"

#include "base/utf8.h"
#include "platform/folder.h"
#include "tools/python_discovery.h"
#include "tools/search_path.h"
#include "tools/task_folders.h"
#include "tools/text.h"


#include <algorithm>
#include <cstdlib>

namespace ostley::tools {

namespace {

    std::string_view entry_name(std::string_view entry)
    {
        auto at = entry.find('=');
        return at == std::string_view::npos ? entry : entry.substr(0, at);
    }

    // An unset PATH and one that is not UTF-8 both count as empty, so the merged search list then
    // starts from nothing.
    std::string process_path()
    {
        char const* value = std::getenv("PATH");
        if (!value || !is_utf8(std::string_view(value)))
            return {};
        return value;
    }

    bool is_folder(std::string const& path)
    {
        return platform::is_folder(path);
    }

}

ToolCommand::ToolCommand(std::string program, std::string search_path)
    : m_program(std::move(program))
{
    set_env("PATH", std::move(search_path));
    // A package manager must never stop a tool run to ask whether it may download itself.
    set_env("COREPACK_ENABLE_DOWNLOAD_PROMPT", "0");
}

ToolCommand& ToolCommand::arg(std::string argument)
{
    m_arguments.push_back(std::move(argument));
    return *this;
}

ToolCommand& ToolCommand::args(std::vector<std::string> const& arguments)
{
    m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
    return *this;
}

ToolCommand& ToolCommand::set_cwd(std::string folder)
{
    m_cwd = std::move(folder);
    return *this;
}

// Drops the earlier entry for the name, so a name has at most one override and the last call wins,
// whether it sets or removes. env_value relies on this when it stops at the first match.
ToolCommand& ToolCommand::set_env(std::string name, std::string value)
{
    std::erase_if(m_overrides, [&](auto const& entry) { return entry.name == name; });
    m_overrides.push_back({ std::move(name), std::move(value) });
    return *this;
}

// Records an entry without a value instead of only erasing the override; otherwise the inherited
// variable would reach the child again.
ToolCommand& ToolCommand::remove_env(std::string name)
{
    std::erase_if(m_overrides, [&](auto const& entry) { return entry.name == name; });
    m_overrides.push_back({ std::move(name), std::nullopt });
    return *this;
}

// The PATH given to the constructor goes too, so a bare program name is not looked up again until
// the caller sets a new one.
ToolCommand& ToolCommand::clear_env()
{
    m_env_cleared = true;
    m_overrides.clear();
    return *this;
}

ToolCommand& ToolCommand::set_stdin(platform::Stdio mode, int fd)
{
    m_stdin = mode;
    m_stdin_fd = fd;
    return *this;
}

ToolCommand& ToolCommand::set_stdout(platform::Stdio mode, int fd)
{
    m_stdout = mode;
    m_stdout_fd = fd;
    return *this;
}

ToolCommand& ToolCommand::set_stderr(platform::Stdio mode, int fd)
{
    m_stderr = mode;
    m_stderr_fd = fd;
    return *this;
}

// Has to follow the same rules as child_environment, since spawn_spec looks up the program with
// this answer: an override comes first, even one that removes the name, and then the inherited
// value unless it is cleared or withheld.
std::optional<std::string> ToolCommand::env_value(std::string_view name) const
{
    for (auto const& entry : m_overrides) {
        if (entry.name == name)
            return entry.value;
    }
    if (m_env_cleared || is_withheld_variable(name))
        return std::nullopt;
    std::string key(name);
    if (char const* value = std::getenv(key.c_str()))
        return std::string(value);
    return std::nullopt;
}

std::vector<std::string> ToolCommand::child_environment() const
{
    std::vector<std::string> environment;
    if (!m_env_cleared) {
        for (auto& entry : platform::current_environment()) {
            // The filter covers inherited entries only; an override with a withheld name is added
            // below and does reach the child.
            if (!is_withheld_variable(entry_name(entry)))
                environment.push_back(std::move(entry));
        }
    }
    for (auto const& override : m_overrides) {
        // The inherited entry has to go before the override is added, or the child would get two
        // entries for one name.
        std::erase_if(environment, [&](auto const& entry) { return entry_name(entry) == override.name; });
        if (override.value)
            environment.push_back(override.name + "=" + *override.value);
    }
    return environment;
}

platform::SpawnSpec ToolCommand::spawn_spec() const
{
    platform::SpawnSpec spec;
    spec.program = m_program;
    // A bare name is found on the PATH the child gets, never on this process's own.
    if (m_program.find('/') == std::string::npos) {
        if (auto path = env_value("PATH")) {
            // When the lookup finds nothing, the bare name stays in the description as it was
            // given.
            if (auto found = find_program_on_path(m_program, *path, is_executable_file))
                spec.program = std::move(*found);
        }
    }
    spec.args = m_arguments;
    spec.env = child_environment();
    spec.cwd = m_cwd;
    spec.stdin_mode = m_stdin;
    spec.stdout_mode = m_stdout;
    spec.stderr_mode = m_stderr;
    spec.stdin_fd = m_stdin_fd;
    spec.stdout_fd = m_stdout_fd;
    spec.stderr_fd = m_stderr_fd;
    spec.new_process_group = true;
    return spec;
}

Result<platform::Child> ToolCommand::spawn() const
{
    return platform::spawn(spawn_spec());
}

Result<platform::Captured> ToolCommand::run_capture(
    std::string_view stdin_data, std::optional<std::chrono::milliseconds> timeout) const
{
    auto spec = spawn_spec();
    // Input data needs a pipe whatever mode set_stdin chose. Only this local description changes,
    // so the command itself keeps its mode for later runs.
    if (!stdin_data.empty())
        spec.stdin_mode = platform::Stdio::Pipe;
    return platform::run_capture(std::move(spec), stdin_data, timeout);
}

bool is_withheld_variable(std::string_view name)
{
    // The service key and address belong to the coding agent alone, which sets them explicitly; the
    // client session id never leaves this process.
    return name == "NESTREL_API_KEY" || name == "NESTREL_URL" || name == "NESTREL_CLIENT_SESSION";
}

std::string child_search_path(std::string_view first, std::optional<std::string_view> second, NodeFinder const& find)
{
    auto merged = merge_search_paths(first, second);
    // Failing to find node is not an error here; the merged list is then used as it is.
    if (auto node = find(merged))
        return node->path;
    return merged;
}

std::string tool_path_env()
{
    return child_search_path(process_path(), std::nullopt, [](std::string_view path) { return find_node(path); });
}

std::string managed_tool_path()
{
    return tool_path_env();
}

ToolCommand tool_command(std::string program)
{
    return ToolCommand(std::move(program), tool_path_env());
}

ToolCommand tool_command_with_path(std::string program, std::string search_path)
{
    return ToolCommand(std::move(program), std::move(search_path));
}

void set_cargo_target_dir(ToolCommand& command, std::string_view folder)
{
    command.set_cwd(std::string(folder));
    // For /p/.nestrel/worktrees/t1 the cache is /p/.nestrel/cache/target. Elsewhere no override is
    // made, so an inherited CARGO_TARGET_DIR still applies.
    if (auto cache = in_task_folders(folder))
        command.set_env("CARGO_TARGET_DIR", std::move(*cache));
}

std::optional<std::string> find_on_path(std::string_view search_path, std::string_view name, FileTest const& is_file)
{
    // The first two arguments change places here. Both are string views, so the compiler would not
    // notice a mix-up.
    return find_program_on_path(name, search_path, is_file);
}

std::optional<std::string> find_on_path(std::string_view search_path, std::string_view name)
{
    return find_on_path(search_path, name, is_executable_file);
}

std::string tool_env_home()
{
    if (char const* home = std::getenv("HOME"); home && *home && is_folder(home))
        return home;
    // Not the shared temporary folder: a `.venv` another user left there would be taken for the project's.
    return "/";
}

std::optional<std::string> run_managed_tool(
    std::string_view search_path, std::vector<std::string> argv, std::chrono::milliseconds limit)
{
    auto home = tool_env_home();
    auto resolved = locate_python_and_bash(std::move(argv), std::string(search_path), default_tool_probes(home));
    // The check for an empty list guards front() and begin() + 1 below.
    if (!resolved || resolved->argv.empty())
        return std::nullopt;
    auto command = tool_command_with_path(resolved->argv.front(), std::move(resolved->search_path));
    command.args(std::vector<std::string>(resolved->argv.begin() + 1, resolved->argv.end()));
    command.set_cwd(home);
    command.set_stdin(platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Pipe);
    command.set_stderr(platform::Stdio::Pipe);
    // Both streams are read to their end before anything is decoded: closing a pipe early would kill
    // a child that is still writing with SIGPIPE.
    auto captured = command.run_capture({}, limit);
    if (!captured || captured->timed_out || captured->exit_code != 0)
        return std::nullopt;
    // Standard output comes first and standard error after it, whatever order they were written
    // in. Each is decoded alone, so a sequence cut off at the end of one cannot join bytes of the
    // other. A tool that exits with 0 and prints nothing gives an empty string, which still counts
    // as an answer.
    return decode_utf8_lossy(captured->out) + decode_utf8_lossy(captured->err);
}

}
