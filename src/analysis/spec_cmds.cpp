/*
 * Turns requests about spec flows into runs of the coding agent's script and turns its output into
 * results. spec_view, spec_answer and spec_clarify each find the script, build checked arguments
 * and only then start the agent, so refused input starts no process. The argument builders and
 * parse_spec_view run nothing themselves. Viewing and answering use the shared agent start, while
 * clarifying loads the service credentials and starts the agent with them.
 */
#include "analysis/spec_cmds.h"

#include "analysis/text_rules.h"
#include "base/unicode_text.h"
#include "json/reader.h"
#include "orchestration/agent_cli.h"
#include "signin/credential_store.h"
#include "tasks/supervisor.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ostley::analysis {

namespace {

    // Compares ranges directly so that the locale plays no part and bytes of non-ASCII letters do
    // not pass.
    bool is_ascii_alnum(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // A relative path to a Markdown file made of plain names and "." only.
    bool is_spec_file_target(std::string_view target)
    {
        // A leading "-" would let the agent take the target for an option. The ending is compared
        // in lower case, so `docs/SPEC.MD` passes.
        if (!lower_ascii(target).ends_with(".md") || target.starts_with('-') || target.starts_with('/') || target.starts_with('\\'))
            return false;
        std::filesystem::path path { std::string(target) };
        if (path.has_root_name() || path.has_root_directory())
            return false;
        // Tested by hand because std::filesystem sees no root name in `c:spec.md` on a POSIX
        // system.
        if (target.size() >= 2 && target[1] == ':')
            return false; // a drive letter
        // Whole components are compared: `docs/../SPEC.md` is refused, while `notes..old.md` is an
        // ordinary name and passes.
        return std::ranges::none_of(path, [](std::filesystem::path const& part) { return part == ".."; });
    }

    // Covers the C0 range, DEL and the C1 range. Tab and carriage return are included; the caller
    // makes the exception for line feed.
    bool is_control(char32_t c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    SpecAgentOutput decoded(orchestration::AgentOutput const& output)
    {
        return SpecAgentOutput { tools::decode_utf8_lossy(output.out), output.exit_code, tools::decode_utf8_lossy(output.err) };
    }

    // A blank target counts as none, so an empty input field asks for the view without a target
    // instead of failing the check.
    std::optional<std::string> optional_text(std::optional<std::string> const& target)
    {
        if (!target)
            return std::nullopt;
        auto trimmed = trim_white(*target);
        if (trimmed.empty())
            return std::nullopt;
        return std::string(trimmed);
    }

    // The spec answer of one question runs with the service key: the agent asks the service itself.
    Result<orchestration::AgentOutput> start_spec_agent_keyed(
        std::string_view folder, std::vector<std::string> args, std::string const& key, std::string const& url)
    {
        auto root = TRY(orchestration::check_project_folder(folder));
        auto node = TRY(tools::find_node(tools::tool_path_env()));
        auto env = tasks::agent_environment(key, url, {});
        // The search path found together with node replaces the one in the environment, so
        // programs the agent starts are looked up there. An environment without a PATH entry gets
        // none added.
        for (auto& [name, value] : env)
            if (name == "PATH")
                value = node.path;
        orchestration::AgentCommand command { node.node, std::move(args), std::move(root), std::move(env), "spec answer" };
        auto output = orchestration::run_agent_command(command);
        if (!output)
            return std::unexpected(orchestration::agent_failure_text(output.error(), "could not start the coding agent: "));
        return std::move(*output);
    }

}

// The fixed "f-" start also means that an accepted id cannot be mistaken for an option on the
// command line.
bool is_spec_flow_id(std::string_view text)
{
    return text.size() >= 2 && text.size() <= 48 && text.starts_with("f-")
        && std::ranges::all_of(text.substr(2), [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

bool is_question_id(std::string_view text)
{
    return text.size() >= 3 && text.size() <= 6 && text.starts_with("Q-")
        && std::ranges::all_of(text.substr(2), [](char c) { return c >= '0' && c <= '9'; });
}

Result<std::vector<std::string>> spec_show_args(std::string_view bundle, std::optional<std::string> const& target)
{
    std::vector<std::string> args { std::string(bundle), "spec", "show" };
    // With the target ` f-12 ` the list is the bundle, `spec`, `show`, `f-12`, `--json`; with
    // none, `--json` follows `show` directly.
    if (auto trimmed = optional_text(target)) {
        if (!is_spec_flow_id(*trimmed) && !is_spec_file_target(*trimmed))
            return fail(fmt::format("not a flow id or project SPEC.md: {}", *trimmed));
        args.push_back(*trimmed);
    }
    args.emplace_back("--json");
    return args;
}

Result<std::vector<std::string>> spec_answer_args(std::string_view bundle, std::string_view flow_id, std::string_view answer)
{
    if (!is_spec_flow_id(flow_id))
        return fail(fmt::format("not a flow id: {}", flow_id));
    auto trimmed = trim_white(answer);
    auto scalars = decode_utf8(trimmed);
    // The test for `!scalars` has to come before any_of, which dereferences it: text that is not
    // valid UTF-8 is refused there. Line feeds are let through, so an answer may span several
    // lines.
    bool refused = trimmed.empty() || trimmed.starts_with('-') || !scalars
        || std::ranges::any_of(*scalars, [](char32_t c) { return c != '\n' && is_control(c); });
    if (refused)
        return fail("invalid answer");
    return std::vector<std::string> { std::string(bundle), "spec", "answer", std::string(flow_id), std::string(trimmed) };
}

Result<std::vector<std::string>> spec_clarify_args(
    std::string_view bundle, std::string_view flow_id, std::string_view question_id, std::string_view answer)
{
    if (!is_question_id(question_id))
        return fail(fmt::format("not a question id: {}", question_id));
    auto args = TRY(spec_answer_args(bundle, flow_id, answer));
    // Relies on spec_answer_args putting the answer last: the question id goes just before it,
    // giving `spec answer f-12 Q-3 yes`. The sub-command stays `answer`.
    args.insert(args.end() - 1, std::string(question_id));
    return args;
}

Result<json::Value> parse_spec_view(SpecAgentOutput const& output)
{
    if (output.exit_code == 0) {
        auto value = json::parse_value(output.out);
        // A successful exit is not enough; output that does not parse as JSON is still an error.
        if (!value)
            return fail(fmt::format("bad spec view: {}", json::describe_error(value.error(), output.out)));
        return std::move(*value);
    }
    // A null value is a success for the caller, kept apart from the failures below.
    if (output.exit_code == 2)
        return json::Value();
    auto lines = tools::split_lines(output.err);
    if (lines.empty())
        return fail("spec show failed");
    return fail(std::string(lines.back()));
}

Result<json::Value> spec_view(std::optional<std::string> const& resource_folder, std::string_view cwd, std::optional<std::string> const& target)
{
    auto script = TRY(orchestration::agent_script(resource_folder));
    auto args = TRY(spec_show_args(script, target));
    auto output = TRY(orchestration::start_spec_agent(cwd, std::move(args), "spec view"));
    return parse_spec_view(decoded(output));
}

Result<std::int64_t> spec_answer(std::optional<std::string> const& resource_folder, std::string_view cwd, std::string_view flow_id,
    std::string_view answer)
{
    auto script = TRY(orchestration::agent_script(resource_folder));
    auto args = TRY(spec_answer_args(script, flow_id, answer));
    auto output = TRY(orchestration::start_spec_agent(cwd, std::move(args), "spec answer"));
    // A non-zero exit code is returned as a value and not as an error, so callers have to look at
    // the number. Errors here mean that the input was refused or the agent did not run.
    return output.exit_code;
}

Result<std::int64_t> spec_clarify(std::optional<std::string> const& resource_folder, std::string_view cwd, std::string_view flow_id,
    std::string_view question_id, std::string_view answer)
{
    auto script = TRY(orchestration::agent_script(resource_folder));
    auto args = TRY(spec_clarify_args(script, flow_id, question_id, answer));
    // Loaded after the arguments have passed, so a malformed id or answer fails without touching
    // the credential store.
    auto credentials = TRY(signin::load_gateway_credentials());
    auto output = TRY(start_spec_agent_keyed(cwd, std::move(args), credentials.key, credentials.url));
    return output.exit_code;
}

}
