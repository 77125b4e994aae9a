/*
 * Runs the agent's script under node with its `policy` arguments and returns what it printed.
 * governance_policy gathers the credentials and then the script path, stopping at the first that
 * fails, and run_policy_check builds the command and runs it.
 */
#include "orchestration/governance.h"

#include "signin/credential_store.h"

namespace ostley::orchestration {

Result<std::string> run_policy_check(std::string const& script, std::string const& cwd, std::string const& key,
    std::string const& url, std::chrono::milliseconds limit)
{
    auto [node, env] = TRY(tasks::node_command(tasks::agent_environment(key, url, {})));
    auto gateway = url;
    // Trailing slashes go from the argument only, so "host//" becomes "host"; the environment
    // built above keeps the URL as given.
    while (gateway.ends_with('/'))
        gateway.pop_back();
    AgentCommand command { std::move(node), { script, "policy", "--json", "--gateway", std::move(gateway) }, cwd,
        std::move(env), "policy check" };
    auto output = run_agent_command(command, limit);
    if (!output)
        return std::unexpected(agent_failure_text(output.error(), "policy check failed to start: "));
    // The exit code is the agent's affair: whatever it printed goes to the page.
    return utf8_text(std::move(output->out));
}

Result<std::string> governance_policy(std::optional<std::string> const& resource_folder, std::string const& cwd)
{
    auto credentials = TRY(signin::credentials_to("read the governance policy"));
    auto script = TRY(agent_script(resource_folder));
    return run_policy_check(script, cwd, credentials.key, credentials.url);
}

}
