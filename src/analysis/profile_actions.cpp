#include "analysis/profile_actions.h"

#include "analysis/text_rules.h"
#include "base/unicode_text.h"
#include "base/utf8.h"
#include "orchestration/agent_cli.h"
#include "signin/credential_store.h"
#include "tasks/supervisor.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace ostley::analysis {

namespace {

    constexpr std::array topics = { "sync", "inference", "self-description" };
    constexpr std::array areas = { "ai", "data", "cloud", "domain", "testing", "frontend", "language", "security", "framework",
        "ownership", "operations", "repository", "distributed", "architecture" };
    constexpr std::array details = { "compact", "default", "standard", "guided" };
    constexpr std::size_t value_limit = 80;

    template<std::size_t N> bool one_of(std::array<char const*, N> const& words, std::string_view word)
    {
        return std::ranges::find(words, word) != words.end();
    }

    bool is_control(char32_t c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    // Free text of at most 80 characters (counted before trimming), not empty once trimmed, not an
    // option, and without control characters.
    bool is_value(std::string_view text)
    {
        auto scalars = decode_utf8(text);
        if (!scalars || scalars->size() > value_limit || std::ranges::any_of(*scalars, is_control))
            return false;
        auto trimmed = trim_white(text);
        return !trimmed.empty() && !trimmed.starts_with('-');
    }

    bool allowed(std::vector<std::string> const& w)
    {
        switch (w.size()) {
        case 1:
            return w[0] == "export";
        case 2:
            return (w[0] == "show" && w[1] == "--json") || (w[0] == "delete" && w[1] == "--yes")
                || ((w[0] == "opt-out" || w[0] == "opt-in") && one_of(topics, w[1]));
        case 3:
            return w[0] == "reset" && one_of(areas, w[1]) && is_value(w[2]);
        case 5:
            if (w[0] != "edit" || !one_of(areas, w[1]) || !is_value(w[2]))
                return false;
            if (w[3] == "--familiarity")
                return w[4].size() == 1 && w[4][0] >= '0' && w[4][0] <= '5';
            return w[3] == "--detail" && one_of(details, w[4]);
        default:
            return false;
        }
    }

}

Result<std::vector<std::string>> check_profile_args(std::string_view script, std::vector<std::string> const& args)
{
    if (!allowed(args))
        return fail("that profile action is not allowed from Settings");
    std::vector<std::string> list { tools::decode_utf8_lossy(script), "profile" };
    list.insert(list.end(), args.begin(), args.end());
    return list;
}

Result<ExplainResult> explain_profile(std::optional<std::string> const& resource_folder, std::vector<std::string> const& args)
{
    auto script = TRY(orchestration::agent_script(resource_folder));
    auto list = TRY(check_profile_args(script, args));
    std::string key;
    std::string url;
    if (args.front() != "show" && args.front() != "export") {
        if (auto credentials = signin::load_gateway_credentials()) {
            key = credentials->key;
            url = credentials->url;
        }
    }
    auto node = tools::find_node(tools::tool_path_env());
    if (!node)
        return fail(fmt::format("profile command failed to start: {}", node.error().message));
    auto env = tasks::agent_environment(key, url, {});
    for (auto& [name, value] : env)
        if (name == "PATH")
            value = node->path;
    orchestration::AgentCommand command { node->node, std::move(list), std::string(), std::move(env), "profile command" };
    auto output = orchestration::run_agent_command(command);
    if (!output)
        return std::unexpected(orchestration::agent_failure_text(output.error(), "profile command failed to start: "));
    return ExplainResult { output->exit_code, tools::decode_utf8_lossy(output->out), tools::decode_utf8_lossy(output->err) };
}

}
