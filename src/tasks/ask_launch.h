#pragma once

// Starting an ask session's agent: the service credentials, the agent script and node as a task's
// agent gets them, the agent in ask mode in the project's folder, then the session table takes it.

#include "base/result.h"
#include "platform/process.h"
#include "platform/webview_shell.h"
#include "sessions/ask_session.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace ostley::tasks {

// node, the script, "stream", "--ask", "--gateway" and the address without its trailing "/", in
// `folder` as given, with the agent's own environment only; stdin and stdout piped, stderr dropped.
Result<platform::SpawnSpec> ask_spawn_spec(std::filesystem::path const& script, std::string const& folder, std::string_view key, std::string_view url);

// The `ask_start` command: answers the new session's id.
Result<std::string> start_ask(platform::WebviewShell& app, ask_session::AskProcs& procs, std::string const& cwd);

}
