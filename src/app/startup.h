#pragma once

// What start-up puts in place before the first command runs, shared by the application and by the
// shells without a window (the invoke driver, tests), so both see the same objects: the command
// table, the shared state objects, and the links through which lower layers reach higher ones.

#include "base/result.h"
#include "platform/managed_state.h"
#include "platform/webview_shell.h"

namespace ostley::app {

// The command table and the shared state objects, each registered once, in start-up order; the
// final exit's clean-up steps among them.
Result<void> manage_app_state(platform::ManagedState& state);

// Links the subsystems that meet at start-up: the shell's task windows and quit handling reach the
// live-task table of the managed task runtime.
void link_subsystems(platform::ManagedState& state);

// Both of the above on a shell without a window.
Result<void> prepare_headless(platform::WebviewShell& shell);

}
