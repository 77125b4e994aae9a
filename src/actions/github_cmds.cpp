#include "actions/github_cmds.h"

#include "actions/agent_action.h"
#include "json/value.h"
#include "tools/toolchain_fix.h"

namespace ostley::actions {

namespace {

    Result<AgentRunOutcome> run_github_action(platform::WebviewShell& app, std::string const& cwd, std::string call_id,
        std::string sub_command, std::vector<Flag> flags, RunHooks const& hooks = {})
    {
        auto action = TRY(prepare_action(app, Family::GitHub, cwd, std::move(call_id)));
        action.sub_command = std::move(sub_command);
        action.flags = std::move(flags);
        return run_agent_action(app, action, hooks);
    }

}

Result<AgentRunOutcome> github_status(platform::WebviewShell& app, std::string const& cwd, std::string call_id)
{
    return run_github_action(app, cwd, std::move(call_id), "status", {});
}

Result<AgentRunOutcome> github_login(
    platform::WebviewShell& app, GithubLoginSlot& slot, std::string const& cwd, std::string call_id, std::optional<bool> setup_git)
{
    TRY(slot.claim());
    std::vector<Flag> flags;
    if (setup_git)
        flags.push_back({ *setup_git ? "--setup-git" : "--no-setup-git", std::nullopt });
    RunHooks hooks;
    hooks.started = [&slot](platform::Child& child) { slot.record_pid(child.id()); };
    auto outcome = run_github_action(app, cwd, std::move(call_id), "login", std::move(flags), hooks);
    slot.release();
    return outcome;
}

Result<AgentRunOutcome> github_create(platform::WebviewShell& app, std::string const& cwd, std::string call_id, CreateArgs args)
{
    std::vector<Flag> flags;
    if (args.name)
        flags.push_back({ "--name", std::move(args.name) });
    if (args.owner)
        flags.push_back({ "--owner", std::move(args.owner) });
    if (args.make_public)
        flags.push_back({ "--public", std::nullopt });
    if (args.yes)
        flags.push_back({ "--yes", std::nullopt });
    return run_github_action(app, cwd, std::move(call_id), "create", std::move(flags));
}

void emit_github_install_line(platform::WebviewShell& app, std::string_view call_id, std::string_view line)
{
    auto event = json::Value::object();
    event.set("type", "github_install_line");
    event.set("line", std::string(line));
    app.emit(family_event(Family::GitHub), call_event_payload(call_id, event));
}

Result<std::int32_t> github_install_gh(platform::WebviewShell& app, std::string call_id)
{
    return tools::install_managed_tool("gh", [&app, &call_id](std::string_view line) { emit_github_install_line(app, call_id, line); });
}

}
