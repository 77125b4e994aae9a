#pragma once

// The runner that deploy and GitHub actions share. Both are sub-commands of the coding agent: the
// runner starts node with the agent's script, the family word, the sub-command and its flags in the
// project folder, with an environment built from nothing; relays every line the agent prints as an
// event under the page's call id while it runs; and answers the exit code with every event relayed.
// Every secret value the program hands the run (the service key in its environment, the production
// secrets on its input) is replaced in what the agent prints before a line is relayed, answered or
// told in the standard-error tail, by the rule of tasks/output_redaction.h.
//
// Output is read to its end whatever it holds: a line that is not UTF-8 is decoded with replacement
// characters, so an agent that prints one never blocks on a pipe nobody reads any more.

#include "actions/action_records.h"
#include "base/result.h"
#include "platform/process.h"
#include "platform/webview_shell.h"
#include "signin/credential_store.h"
#include "tasks/output_redaction.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::actions {

enum class Family : std::uint8_t { Deploy, GitHub };

std::string_view family_word(Family family); // "deploy", "github"
std::string_view family_event(Family family); // "deploy-event", "github-event"

// One flag of a sub-command: a switch (no value), or a flag with the value to check and pass.
struct Flag {
    std::string name;
    std::optional<std::string> value;
};

struct AgentAction {
    Family family { Family::Deploy };
    std::string sub_command;
    std::vector<Flag> flags; // present flags only, in order
    std::string folder; // canonical
    std::filesystem::path script;
    std::string call_id;
    bool approval_channel { false }; // stdin a pipe (deploy run and rollback), else /dev/null
    std::optional<signin::GatewayCredentials> credentials; // deploy only
};

// What a run tells its caller while it goes on.
struct RunHooks {
    // The agent has started; its input pipe is there to take when the action has one.
    std::function<void(platform::Child& child)> started;
    // Each event (redacted), before it is relayed to the page. A value the hook hands the agent
    // from then on goes into `hidden` first, so that the lines after it are redacted too.
    std::function<void(json::Value const& event, tasks::Redactor& hidden)> observe;
};

// An absolute path naming an existing folder, as its canonical path; else "not a project folder: "
// with the path quoted, or the system's text when it cannot be made canonical.
Result<std::string> resolve_project_folder(std::string_view folder);

// The value trimmed; "invalid value " with the trimmed value quoted when that is empty, begins with
// "-" or holds a control character.
Result<std::string> check_flag_value(std::string_view value);

// The agent's script and the canonical folder, in the order the errors are told: the script first.
Result<AgentAction> prepare_action(platform::WebviewShell& app, Family family, std::string_view cwd, std::string call_id);

// The arguments after node: the script, the family word, the sub-command, its flags, "--json".
Result<std::vector<std::string>> agent_arguments(AgentAction const& action);

// The event of one output line: its JSON value, or {"type": "<family>_raw", "line": line}.
json::Value line_event(Family family, std::string_view line);
std::string call_event_payload(std::string_view call, json::Value const& event);

// Starts the agent, relays its output and waits for it (on the calling thread, one more thread
// reading standard error). A non-zero exit without any event relays the last five lines of standard
// error as one raw event. The service key of `action.credentials` is hidden from the start. Errors: node's search text, "invalid value …", "could not start the coding
// agent: …", a failure to wait.
Result<AgentRunOutcome> run_agent_action(platform::WebviewShell& app, AgentAction const& action, RunHooks const& hooks = {});

}
