#include "worktrees/git_runner.h"

#include "platform/captured_in_files.h"
#include "tools/text.h"
#include "worktrees/git_text.h"

#include <array>

namespace ostley::worktrees {

namespace {

    // The commands that can run an external diff or a text conversion program.
    bool shows_diffs(std::string_view command)
    {
        return command == "diff" || command == "log" || command == "show";
    }

    // Where the command word stands: after git's own leading options (`-c` and `-C` take a value).
    std::optional<std::size_t> command_index(GitArgs const& args)
    {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "-c" || args[i] == "-C") {
                ++i;
                continue;
            }
            if (!args[i].starts_with("-"))
                return i;
        }
        return std::nullopt;
    }

}

GitArgs with_fixed_options(GitArgs const& args)
{
    GitArgs full { "-c", "core.fsmonitor=false" };
    auto command = command_index(args);
    for (std::size_t i = 0; i < args.size(); ++i) {
        full.push_back(args[i]);
        if (command && i == *command && shows_diffs(args[i])) {
            full.emplace_back("--no-ext-diff");
            full.emplace_back("--no-textconv");
        }
    }
    return full;
}

tools::ToolCommand git_command(GitArgs const& args, std::string search_path)
{
    auto command = tools::tool_command_with_path("git", std::move(search_path));
    command.args(with_fixed_options(args));
    command.set_env("GIT_TERMINAL_PROMPT", "0");
    // The program's looks at a copy (status above all) run while the user or the agent works in it:
    // they take none of the locks git only takes to save itself work later, such as the index's
    // refresh, so a commit made at that moment does not fail on an index.lock of ours.
    command.set_env("GIT_OPTIONAL_LOCKS", "0");
    return command;
}

Result<GitRun> run_git_process(std::string_view folder, GitArgs const& args, std::vector<GitEnvSetting> const& settings, std::string_view input)
{
    // An empty folder would mean this process's own working folder; git must be told where to run.
    if (folder.empty())
        return fail("could not start git: No such file or directory (os error 2)");
    auto command = git_command(args, tools::tool_path_env());
    command.set_cwd(std::string(folder));
    for (auto const& setting : settings) {
        if (setting.value.empty())
            command.remove_env(setting.name);
        else
            command.set_env(setting.name, setting.value);
    }
    command.set_stdin(platform::Stdio::Null);
    // Output to files, not pipes: a merge, a removal or a commit under way finishes even when the
    // program is killed meanwhile, instead of dying of SIGPIPE halfway and leaving the repository
    // mid-operation.
    auto captured = TRY(platform::run_capture_in_files(command.spawn_spec(), input));
    return GitRun {
        static_cast<std::uint32_t>(captured.exit_code),
        tools::decode_utf8_lossy(captured.out),
        tools::decode_utf8_lossy(captured.err),
    };
}

Result<std::string> run_git(std::string_view folder, GitArgs const& args)
{
    auto run = TRY(run_git_process(folder, args));
    if (run.exit_code != 0)
        return fail(std::string(trim_white_space(run.err)));
    return std::string(trim_white_space_end(run.out));
}

Result<std::string> git_capture_env(std::string_view folder, std::vector<GitEnvSetting> const& settings, GitArgs const& args)
{
    auto run = TRY(run_git_process(folder, args, settings));
    if (run.exit_code != 0)
        return fail(std::string(trim_white_space(run.err)));
    return std::string(trim_white_space(run.out));
}

Result<std::string> run_git_trimmed(std::string_view folder, GitArgs const& args)
{
    return git_capture_env(folder, {}, args);
}

Result<std::string> git_stdout(std::string_view folder, GitArgs const& args)
{
    if (args.empty())
        return fail("git needs at least one argument");
    auto run = TRY(run_git_process(folder, args));
    if (run.exit_code != 0)
        return fail(std::string(trim_white_space(run.err)));
    return std::move(run.out);
}

bool git_succeeds(std::string_view folder, GitArgs const& args)
{
    auto run = run_git_process(folder, args);
    return run && run->exit_code == 0;
}

std::optional<std::pair<std::uint32_t, std::string>> git_status_output(std::string_view folder, GitArgs const& args)
{
    return git_status_output_fed(folder, args, {});
}

std::optional<std::pair<std::uint32_t, std::string>> git_status_output_fed(
    std::string_view folder, GitArgs const& args, std::string_view input)
{
    auto run = run_git_process(folder, args, {}, input);
    if (!run)
        return std::nullopt;
    return std::pair { run->exit_code, std::string(trim_white_space_end(run->out)) };
}

std::string commit_email()
{
    // FIXME: read from the user's settings once the settings store carries the commit address.
    return "ostley@vemra.invalid";
}

Result<std::string> git_with_identity(std::string_view folder, GitArgs const& args)
{
    GitArgs full { "-c", "user.name=nestrel Ostley", "-c", "user.email=" + commit_email() };
    full.insert(full.end(), args.begin(), args.end());
    return git_capture(folder, full);
}

}
