/*
 * Reads a project's gates file as text and runs gate commands in its folder. run_gate_argv and
 * run_functional take a command from outside, pass shell text through check_gate_command, and then
 * hand over to run_gate_command. That last step checks nothing itself, so a new caller with shell
 * text has to make the check first.
 */
#include "orchestration/gates.h"

#include "base/utf8.h"
#include "orchestration/gates_confirmation.h"
#include "orchestration/validation.h"
#include "platform/read_file.h"
#include "tools/tool_command.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ostley::orchestration {

std::string read_gates_file(std::string const& folder)
{
    auto path = std::filesystem::path(folder) / ".nestrel" / "gates.json";
    auto text = platform::read_whole_file(path);
    // Text that is not UTF-8 is treated like a file that cannot be read.
    if (!text || !is_utf8(*text))
        return {};
    return std::move(*text);
}

Result<GateResult> run_gate_command(
    std::string const& folder, std::string program, std::vector<std::string> args, std::chrono::nanoseconds limit)
{
    std::vector<std::string> argv { std::move(program) };
    std::move(args.begin(), args.end(), std::back_inserter(argv));
    auto run = TRY(run_worktree_validation(folder, std::move(argv), RunOptions { tools::tool_path_env(), limit }));
    return GateResult { run.exit_code, std::move(run.output) };
}

Result<GateResult> run_gate_argv(std::string const& cwd, std::vector<std::string> const& argv)
{
    if (argv.empty())
        return fail("empty gate argv");
    // A gates-file command handed over as a shell's words is still that file's command.
    bool shell_text = argv.size() == 3 && argv[1] == "-c"
        && (argv[0] == "sh" || argv[0] == "/bin/sh" || argv[0] == "bash" || argv[0] == "/bin/bash");
    // For { "sh", "-c", "make test" } the text checked is "make test", the same text
    // run_functional would check.
    if (shell_text)
        TRY(check_gate_command(cwd, argv[2]));
    return run_gate_command(cwd, argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()));
}

Result<GateResult> run_functional(std::string const& cwd, std::string const& command)
{
    TRY(check_gate_command(cwd, command));
    return run_gate_command(cwd, "sh", { "-c", command });
}

std::string gate_result_json(GateResult const& result)
{
    return json::to_compact(result);
}

}
