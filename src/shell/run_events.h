#pragma once

#include "platform/webview_shell.h"

namespace ostley::shell {

// The run-event callback: the exit request and the final exit run the quit routine (once); the final
// exit then runs its cleanups. The exit request is never cancelled.
void handle_run_event(platform::WebviewShell& app, platform::RunEvent& event);

}
