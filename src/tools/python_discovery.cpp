/*
 * Turns the words of a check into a command that can be started. locate_python_and_bash replaces a
 * relative script by its interpreter's words and begins again with those, then treats bash, Python
 * and other bare names in turn. find_python3 picks the interpreter, and is_python3 proves a
 * candidate by running it. The outside world is reached through ToolProbes, which
 * default_tool_probes ties to one working folder.
 */
#include "tools/python_discovery.h"

#include "platform/process.h"
#include "tools/bash_discovery.h"
#include "tools/search_path.h"
#include "tools/tool_command.h"

#include <chrono>
#include <thread>

namespace ostley::tools {

namespace {

    constexpr std::string_view python_missing_text
        = "Python 3 not found for this check. Install Python 3 so that python3 is on PATH, "
          "or create the project's .venv, then restart Ostley.";

}

ToolProbes default_tool_probes(std::string work_dir)
{
    ToolProbes probes;
    probes.env_var = env_var_nonempty;
    probes.is_file = is_executable_file;
    // The lambda takes its own copy of work_dir, so this has to come before the next line moves
    // the string away.
    probes.first_line = [work_dir](std::string_view name) { return read_first_line(work_dir, name); };
    probes.work_dir = std::move(work_dir);
    probes.python_check = is_python3;
    return probes;
}

Result<std::vector<std::string>> find_python3(std::string_view search_path, ToolProbes const& probes)
{
    for (auto name : { ".venv", "venv" }) {
        auto path = join_folder(join_folder(probes.work_dir, name), "bin/python");
        // A virtual environment's interpreter is accepted on the file test alone; only hits on the
        // search path are run to check their version.
        if (probes.is_file(path))
            return std::vector<std::string> { path };
    }
    for (auto name : { "python3", "python" }) {
        // All hits are tried, so a Python 2 early on the path does not hide a Python 3 further on.
        // Every "python3" is tried before any "python".
        for (auto& hit : find_all_on_path(name, search_path, probes.is_file)) {
            if (probes.python_check(hit, {}))
                return std::vector<std::string> { std::move(hit) };
        }
    }
    return fail(std::string(python_missing_text));
}

Result<ResolvedCommand> locate_python_and_bash(
    std::vector<std::string> argv, std::string search_path, ToolProbes const& probes)
{
    if (argv.empty())
        return ResolvedCommand { std::move(argv), std::move(search_path) };

    // A reference into argv: it changes when argv.front() is assigned and is spent once the words
    // are moved out, so no branch may read it after that.
    auto const& first = argv.front();
    if (is_relative_script(first)) {
        if (auto line = probes.first_line(first)) {
            // With "#!/usr/bin/env bash" in scripts/lint, the words become "bash", "scripts/lint"
            // and the second pass resolves bash. A script without a usable line falls through and
            // keeps its word, since its slash also rules out the lookup at the end.
            if (auto words = shebang_command(*line)) {
                // The interpreter's words never hold a separator, so this cannot recurse a second time.
                words->insert(words->end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
                return locate_python_and_bash(std::move(*words), std::move(search_path), probes);
            }
        }
    }

    // `sh` stays the system's own: only bash is looked for.
    if (first == "bash" || first == "/bin/bash") {
        auto bash = TRY(find_bash(search_path, probes.env_var, probes.is_file));
        argv.front() = std::move(bash.bash);
        return ResolvedCommand { std::move(argv), std::move(bash.search_path) };
    }

    if (first == "python" || first == "python3") {
        auto words = TRY(find_python3(search_path, probes));
        // The first word is replaced and the rest kept: "python -m pytest" becomes the interpreter
        // found, "-m", "pytest".
        words.insert(words.end(), std::make_move_iterator(argv.begin() + 1), std::make_move_iterator(argv.end()));
        return ResolvedCommand { std::move(words), std::move(search_path) };
    }

    // Every bare name is looked up, extension or not: names like `python3.11` are ordinary.
    if (first.find('/') == std::string::npos) {
        // A name that is not found is no error here; the word goes back unchanged.
        if (auto found = find_program_on_path(first, search_path, probes.is_file))
            argv.front() = std::move(*found);
    }
    return ResolvedCommand { std::move(argv), std::move(search_path) };
}

bool is_python3(std::string_view interpreter, std::vector<std::string> const& extra_args)
{
    // The interpreter is a full path already; the child keeps this process's own search path.
    auto command = tool_command_with_path(std::string(interpreter), env_var_nonempty("PATH").value_or(""));
    // These must precede -c, because Python hands whatever follows the code to the program as its
    // own arguments.
    command.args(extra_args);
    // Version 3 makes the comparison False, which exits with 0. Python 2 does not know -I and
    // fails before running the code.
    command.args({ "-I", "-c", "import sys; sys.exit(sys.version_info[0] != 3)" });
    command.set_stdin(platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Null);
    command.set_stderr(platform::Stdio::Null);
    auto child = command.spawn();
    if (!child)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        // The outer level is empty when the wait itself failed, the inner one while the child
        // still runs.
        auto status = child->try_wait();
        if (!status || (!*status && std::chrono::steady_clock::now() >= deadline)) {
            // Ends the child and whatever it started, then waits so that no finished process is
            // left unreaped.
            child->kill_tree();
            (void)child->wait();
            return false;
        }
        if (*status)
            return **status == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}
