#pragma once

// Deploying a project with the user's own platform account, through the coding agent's "deploy"
// sub-commands: detect and status run whenever asked; a run or a rollback runs one at a time, with
// the agent's input open for the user's approval answers.
//
// A production deploy's secrets are never in the agent's environment. They are read and written to
// its input only once the agent reports `deploy_approved` for a production request that the user
// approved through `deploy_answer` in time; a denied, expired or replaced request never gets them,
// and neither does detect, status, a rollback or a preview run.

#include "actions/action_records.h"
#include "actions/action_slots.h"
#include "actions/deploy_args_records.h"
#include "base/result.h"
#include "platform/webview_shell.h"
#include "tasks/supervisor.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::actions {

enum class DeployKind : std::uint8_t { Detect, Status, Run, Rollback };

// Each optional text trimmed, an empty one absent.
RunArgs normalize_run_args(RunArgs args);

// The prod-tier secrets of the saved project whose folder is `folder` (canonical), as the variables
// VEMRA_PROD_SECRET__<name>; none when no project matches.
tasks::EnvList prod_secrets_for_folder(std::string_view folder);

Result<AgentRunOutcome> deploy_detect(platform::WebviewShell& app, std::string const& cwd, std::string call_id);
Result<AgentRunOutcome> deploy_status(platform::WebviewShell& app, std::string const& cwd, std::string call_id);
// "a deploy is already running" while another run or rollback is in progress.
Result<AgentRunOutcome> deploy_run(platform::WebviewShell& app, DeploySlot& slot, std::string const& cwd, std::string call_id, RunArgs opts);
Result<AgentRunOutcome> deploy_rollback(platform::WebviewShell& app, DeploySlot& slot, std::string const& cwd, std::string call_id,
    std::optional<std::string> scope);

}
