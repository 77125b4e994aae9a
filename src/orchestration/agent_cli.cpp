/*
 * Turns a request to run the coding agent into a time-limited node process and hands back its raw
 * output or a worded failure. start_spec_agent is the whole path: it checks the folder, finds
 * node, builds the environment, runs the command and words a failure. A caller with its own
 * AgentCommand can use run_agent_command and agent_failure_text directly. The output is raw bytes,
 * so a caller that needs text puts it through utf8_text.
 */
#include "orchestration/agent_cli.h"

#include "platform/folder.h"
#include "base/utf8.h"
#include "orchestration/agent_folders.h"
#include "platform/process.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>


namespace ostley::orchestration {

namespace {

    // The spawn error less its "could not start <program>: " lead, leaving the system's own text.
    std::string system_part(std::string const& message, std::string const& program)
    {
        // With the program "/bin/node", "could not start /bin/node: Permission denied" becomes
        // "Permission denied". A message without that lead passes whole, so no detail is lost.
        auto lead = fmt::format("could not start {}: ", program);
        return message.starts_with(lead) ? message.substr(lead.size()) : message;
    }

}

std::expected<AgentOutput, AgentFailure> run_agent_command(AgentCommand const& command, std::chrono::milliseconds limit)
{
    platform::SpawnSpec spec;
    spec.program = command.node;
    spec.args = command.args;
    spec.cwd = command.cwd;
    spec.env = tasks::env_entries(command.env);
    // A child that reads its input gets end of file at once instead of waiting until the limit.
    spec.stdin_mode = platform::Stdio::Null;
    auto captured = platform::run_capture(std::move(spec), {}, limit);
    if (!captured)
        return std::unexpected(AgentFailure { false, system_part(captured.error().message, command.node) });
    if (captured->timed_out) {
        // The cast drops fractions: 120'000 ms reads as 120 seconds, 1'500 ms as 1.
        return std::unexpected(AgentFailure { true,
            fmt::format("the coding agent's {} did not finish within {} seconds, so Vemra stopped it", command.what,
                std::chrono::duration_cast<std::chrono::seconds>(limit).count()) });
    }
    // A non-zero exit code is still a result, not an AgentFailure; judging it is left to the
    // caller.
    return AgentOutput { captured->exit_code, std::move(captured->out), std::move(captured->err) };
}

Error agent_failure_text(AgentFailure const& failure, std::string_view start_prefix)
{
    // The time-out text is a full sentence, and the agent did start, so a "could not start" prefix
    // would be false here.
    if (failure.timed_out)
        return Error(failure.text);
    return Error(fmt::format("{}{}", start_prefix, failure.text));
}

Result<std::string> agent_script(std::optional<std::string> const& resource_folder)
{
    std::optional<std::filesystem::path> resources;
    if (resource_folder)
        resources = *resource_folder;
    auto script = TRY(tasks::agent_bundle_path(resources));
    return tools::decode_utf8_lossy(script.string());
}

Result<std::string> check_project_folder(std::string_view folder)
{
    std::string path(folder);
    // A relative path is refused first, as it would otherwise be resolved against this process's
    // own working directory.
    if (!path.starts_with('/') || !platform::is_folder(path))
        return fail(fmt::format("not a project folder: {}", folder));
    auto canonical = canonical_folder(folder);
    if (!canonical) {
        // The folder's name is already in front of the system's text; keep only the latter.
        auto lead = fmt::format("{}: ", folder);
        auto& message = canonical.error().message;
        return fail(message.starts_with(lead) ? message.substr(lead.size()) : message);
    }
    return canonical;
}

tasks::EnvList keyless_agent_environment(std::string_view search_path)
{
    tasks::EnvList env;
    for (auto const& entry : platform::current_environment()) {
        // The split is at the first "=", so a value may hold more of them: "A=b=c" gives the name
        // "A" and the value "b=c".
        auto equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        auto name = std::string_view(entry).substr(0, equals);
        if (auto kept = tasks::passthrough_name(name, { "GH_CONFIG_DIR", "XDG_CONFIG_HOME" }))
            env.emplace_back(std::move(*kept), entry.substr(equals + 1));
    }
    env.emplace_back("PATH", std::string(search_path));
    env.emplace_back("GH_PROMPT_DISABLED", "1");
    env.emplace_back("NO_COLOR", "1");
    return env;
}

Result<AgentOutput> start_spec_agent(std::string_view folder, std::vector<std::string> args, std::string what)
{
    auto root = TRY(check_project_folder(folder));
    auto node = TRY(tools::find_node(tools::tool_path_env()));
    // The child's PATH is the search path returned together with node, not this process's own
    // value.
    AgentCommand command { node.node, std::move(args), std::move(root), keyless_agent_environment(node.path),
        std::move(what) };
    auto output = run_agent_command(command);
    if (!output)
        return std::unexpected(agent_failure_text(output.error(), "could not start the coding agent: "));
    return std::move(*output);
}

std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes)
{
    if (is_utf8(bytes))
        return std::nullopt;
    // Grow a valid prefix one character at a time; only text already known to be broken gets here.
    std::size_t at = 0;
    // Everything before `at` is valid here. For the bytes 61 C3 28, "a" moves `at` to 1; C3 then
    // asks for two bytes, C3 28 fails, and the answer is 1.
    while (at < bytes.size()) {
        std::size_t length = 1;
        auto lead = static_cast<unsigned char>(bytes[at]);
        // The lead byte gives the length to test. A stray continuation byte (80 to BF) keeps
        // length 1 and fails the check below.
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        // A character cut short by the end of the text is reported at its lead byte.
        if (at + length > bytes.size() || !is_utf8(bytes.substr(at, length)))
            return at;
        at += length;
    }
    return std::nullopt;
}

Result<std::string> utf8_text(std::string bytes)
{
    // The condition tests whether an offset is present, so a bad byte at offset 0 is also an
    // error.
    if (auto bad = invalid_utf8_offset(bytes))
        return fail(fmt::format("invalid utf-8 sequence starting at byte {}", *bad));
    return bytes;
}

}
