/*
 * Builds the command line of the agent's quality sub-command, runs it in the given folder and
 * returns what it printed. Credentials and the script's path are settled first, and the request's
 * fields are checked before the agent starts. No exit code is looked at here: text on standard
 * output counts as the report, and its absence becomes an error.
 */
#include "orchestration/quality.h"

#include "signin/credential_store.h"
#include "tools/scanner_paths.h"
#include "tools/text.h"

#include <fmt/format.h>

namespace ostley::orchestration {

bool is_flag_value(std::string_view value)
{
    // The leading "-" is refused so that a value cannot be taken for another option: "--yes"
    // fails, while "feature/a-1" passes.
    if (value.empty() || value.size() > 128 || value.front() == '-')
        return false;
    for (char c : value) {
        bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && std::string_view("+-./:@_").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

Result<std::vector<std::string>> quality_args(std::string const& script, QualityRequest const& request)
{
    // The script's path comes first because node runs its first argument. With `run` set to
    // "security" and nothing else, the list ends as script, quality, --json, --run, security,
    // --yes.
    std::vector<std::string> args { script, "quality", "--json" };
    if (request.run) {
        auto const& run = *request.run;
        if (run != "all" && run != "code_review" && run != "adversarial" && run != "security")
            return fail(fmt::format("unknown quality check '{}'", run));
        args.insert(args.end(), { "--run", run, "--yes" });
    }
    if (request.scope) {
        if (!is_flag_value(*request.scope))
            return fail("invalid --scope value");
        args.insert(args.end(), { "--scope", *request.scope });
    }
    if (request.implementer) {
        if (!is_flag_value(*request.implementer))
            return fail("invalid --implementer value");
        args.insert(args.end(), { "--implementer", *request.implementer });
    }
    return args;
}

Result<std::string> run_quality_check(std::string const& script, std::string const& cwd, std::string const& key,
    std::string const& url, QualityRequest const& request, std::chrono::milliseconds limit)
{
    auto [node, env] = TRY(tasks::node_command(tasks::agent_environment(key, url, {})));
    // The agent reaches the scanners installed for the user.
    for (auto& [name, value] : env) {
        // Only an existing PATH entry is extended; an environment without one is left as it is.
        if (name == "PATH")
            value = tools::path_with_user_tool_dirs(value);
    }
    auto args = TRY(quality_args(script, request));
    AgentCommand command { std::move(node), std::move(args), cwd, std::move(env), "quality check" };
    auto output = run_agent_command(command, limit);
    // This covers a command that gave no output record at all; one that ran but printed nothing is
    // handled below.
    if (!output)
        return std::unexpected(agent_failure_text(output.error(), "quality failed to start: "));
    if (output->out.empty()) {
        // The agent's own complaint: the last line of its standard error, even an empty one.
        auto errors = tools::decode_utf8_lossy(output->err);
        auto lines = tools::split_lines(errors);
        return fail(lines.empty() ? std::string("quality printed nothing") : std::string(lines.back()));
    }
    return utf8_text(std::move(output->out));
}

Result<std::string> quality_report(
    std::optional<std::string> const& resource_folder, std::string const& cwd, QualityRequest const& request)
{
    // Asked for before the script, so a credentials error is the one reported when both are
    // lacking.
    auto credentials = TRY(signin::credentials_to("make a quality report"));
    auto script = TRY(agent_script(resource_folder));
    return run_quality_check(script, cwd, credentials.key, credentials.url, request);
}

}
