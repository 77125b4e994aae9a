/*
 * Runs one manifest sub-command of the agent script under Node and returns its exit code and
 * output as text. The steps go from checks to launch: project folder, script, credentials, Node,
 * arguments, and last the process itself, so a failure in an early step means nothing was started.
 * The kind of operation decides both the arguments and whether missing credentials are an error.
 */
#include "analysis/manifest_cmds.h"

#include "orchestration/agent_cli.h"
#include "platform/process.h"
#include "signin/credential_store.h"
#include "tasks/supervisor.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>

namespace ostley::analysis {

bool is_manifest_field(std::string_view text)
{
    if (text.empty() || text.size() > 64 || text.find('.') == std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (true) {
        // Walks the segments between dots: "stack.data_store" passes, while "a..b" and "a." fail
        // on an empty segment.
        auto dot = text.find('.', start);
        auto segment = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (segment.empty() || !std::ranges::all_of(segment, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

Result<ManifestRun> run_manifest_command(
    std::optional<std::string> const& resource_folder, std::string_view cwd, ManifestOp const& op, std::chrono::milliseconds limit)
{
    auto folder = TRY(orchestration::check_project_folder(cwd));
    auto script = TRY(orchestration::agent_script(resource_folder));

    std::optional<tasks::GatewayAccess> credentials;
    // Only a show gets past this chain with `credentials` empty. For the other two operations the
    // load error is put into the message, and it is reported before the field name is looked at.
    if (auto loaded = signin::load_gateway_credentials()) {
        credentials = tasks::GatewayAccess { loaded->key, loaded->url };
    } else if (std::holds_alternative<ManifestConfirm>(op)) {
        return fail(fmt::format("sign in to Ostley to confirm a manifest field ({})", loaded.error().message));
    } else if (std::holds_alternative<ManifestProposals>(op)) {
        return fail(fmt::format("sign in to Ostley to list manifest proposals ({})", loaded.error().message));
    }

    auto node = TRY(tools::find_node(tools::tool_path_env()));
    std::vector<std::string> args { script, "assurance", "manifest" };
    if (std::holds_alternative<ManifestShow>(op)) {
        args.insert(args.end(), { "show", "--json" });
    } else if (auto const* confirm = std::get_if<ManifestConfirm>(&op)) {
        // The field becomes a command-line argument. The accepted characters include no "-" or
        // space, so it cannot be taken for an option.
        if (!is_manifest_field(confirm->field))
            return fail(fmt::format("not a manifest field: {}", confirm->field));
        args.insert(args.end(), { "confirm", confirm->field });
    } else {
        args.emplace_back("proposals");
    }

    orchestration::AgentCommand command { node.node, std::move(args), folder,
        tasks::cli_environment(platform::current_environment(), node.path, credentials), "manifest command" };
    auto output = orchestration::run_agent_command(command, limit);
    if (!output) {
        // A timeout gets its own message with the limit in whole seconds, rounded down: 1500 ms
        // reads as 1 s.
        if (output.error().timed_out)
            return fail(fmt::format("the agent did not answer within {} s; Ostley stopped it",
                std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        return fail(output.error().text);
    }
    // The exit code is handed on without being judged here. `err` goes before `out`; both have the
    // same type, so swapping them would still compile.
    return ManifestRun { output->exit_code, tools::decode_utf8_lossy(output->err), tools::decode_utf8_lossy(output->out) };
}

}
