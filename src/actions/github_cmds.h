#pragma once

// Connecting a project to GitHub with the user's own login, through the coding agent's "github"
// sub-commands (which drive gh): status, the device-code sign-in (one at a time, cancellable), and
// creating or pushing a repository. Installing gh itself goes through the managed tool installer,
// its lines relayed on the same event.

#include "actions/action_records.h"
#include "actions/action_slots.h"
#include "base/result.h"
#include "platform/webview_shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::actions {

struct CreateArgs {
    std::optional<std::string> name;
    std::optional<std::string> owner;
    bool make_public { false };
    bool yes { false }; // go ahead without a further question (a push to an existing origin)
};

Result<AgentRunOutcome> github_status(platform::WebviewShell& app, std::string const& cwd, std::string call_id);
// "a GitHub sign-in is already running" while another is pending or running.
Result<AgentRunOutcome> github_login(
    platform::WebviewShell& app, GithubLoginSlot& slot, std::string const& cwd, std::string call_id, std::optional<bool> setup_git);
Result<AgentRunOutcome> github_create(platform::WebviewShell& app, std::string const& cwd, std::string call_id, CreateArgs args);

// One installer line to the page: {"type": "github_install_line", "line": line} under the call id.
void emit_github_install_line(platform::WebviewShell& app, std::string_view call_id, std::string_view line);
// Installs gh when it is missing (0 when it is there already); the installer's error text otherwise.
Result<std::int32_t> github_install_gh(platform::WebviewShell& app, std::string call_id);

}
