/*
 * Enters the deploy and GitHub commands in the command table, each under the name the page calls.
 * An entry pairs a lambda with descriptors that say where its parameters come from: the
 * application, a named argument of the call, or shared state. The lambdas hold no logic of their
 * own; they forward to the action functions or straight to a slot. Commands naming the same slot
 * type work on the same run, which is how an answer or a cancel reaches a deploy started by
 * another call.
 */
#include "actions/deploy_cmds.h"
#include "actions/github_cmds.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::actions {

using commands::arg;
using commands::Mode;
using commands::state;
using App = std::reference_wrapper<platform::WebviewShell>;
using Deploys = std::shared_ptr<DeploySlot>;
using Logins = std::shared_ptr<GithubLoginSlot>;

// Descriptors follow the order of the lambda's parameters, so a new parameter needs its descriptor
// at the same position. The strings are the page's keys and may differ from the C++ names:
// `call_id` is read from "callId".
void register_commands(commands::CommandTable& table)
{
    // actions/deploy_cmds.cpp, over the runner of actions/agent_action.cpp
    table.add(commands::command(
        "deploy_detect", Mode::Async, [](App app, std::string const& cwd, std::string call_id) { return deploy_detect(app, cwd, std::move(call_id)); },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId")));
    table.add(commands::command(
        "deploy_status", Mode::Async, [](App app, std::string const& cwd, std::string call_id) { return deploy_status(app, cwd, std::move(call_id)); },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId")));
    table.add(commands::command(
        "deploy_run", Mode::Async,
        [](App app, std::string const& cwd, std::string call_id, RunArgs opts, Deploys const& slot) {
            // The slot is passed on by reference; the shared pointer held by the caller keeps it
            // alive until the run returns.
            return deploy_run(app, *slot, cwd, std::move(call_id), std::move(opts));
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId"), arg<RunArgs>("opts"), state<DeploySlot>("slot")));
    table.add(commands::command(
        "deploy_rollback", Mode::Async,
        [](App app, std::string const& cwd, std::string call_id, std::optional<std::string> scope, Deploys const& slot) {
            // Uses the same slot as `deploy_run`, so a rollback and a run exclude each other.
            return deploy_rollback(app, *slot, cwd, std::move(call_id), std::move(scope));
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId"), arg<std::optional<std::string>>("scope"),
        state<DeploySlot>("slot")));
    // actions/action_slots.cpp
    table.add(commands::command(
        "deploy_answer", Mode::Sync, [](std::string const& nonce, bool approve, Deploys const& slot) { return slot->answer(nonce, approve); },
        arg<std::string>("nonce"), arg<bool>("approve"), state<DeploySlot>("slot")));
    // Takes no call id: one deploy runs at a time, so the slot alone tells which agent is meant.
    table.add(commands::command("deploy_cancel", Mode::Sync, [](Deploys const& slot) { slot->cancel(); }, state<DeploySlot>("slot")));

    // actions/github_cmds.cpp, over the same runner
    table.add(commands::command(
        "github_status", Mode::Async, [](App app, std::string const& cwd, std::string call_id) { return github_status(app, cwd, std::move(call_id)); },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId")));
    // `setupGit` is optional and handed on as it came, so github_login can tell an absent value
    // from false.
    table.add(commands::command(
        "github_login", Mode::Async,
        [](App app, std::string const& cwd, std::string call_id, std::optional<bool> setup_git, Logins const& slot) {
            return github_login(app, *slot, cwd, std::move(call_id), setup_git);
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId"), arg<std::optional<bool>>("setupGit"),
        state<GithubLoginSlot>("slot")));
    table.add(commands::command("github_login_cancel", Mode::Sync, [](Logins const& slot) { slot->cancel(); }, state<GithubLoginSlot>("slot")));
    // `make_public` is read from the key "public", which is a reserved word in C++. The braces
    // fill the options by position: name, owner, public, yes. The two booleans would swap silently
    // if their order changed.
    table.add(commands::command(
        "github_create", Mode::Async,
        [](App app, std::string const& cwd, std::string call_id, std::optional<std::string> name, std::optional<std::string> owner,
            bool make_public, bool yes) {
            return github_create(app, cwd, std::move(call_id), { std::move(name), std::move(owner), make_public, yes });
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("callId"), arg<std::optional<std::string>>("name"),
        arg<std::optional<std::string>>("owner"), arg<bool>("public"), arg<bool>("yes")));
    // Has no "cwd": the call is not tied to a project folder.
    table.add(commands::command(
        "github_install_gh", Mode::Async, [](App app, std::string call_id) { return github_install_gh(app, std::move(call_id)); },
        commands::app(), arg<std::string>("callId")));
}

}
