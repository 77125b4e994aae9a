#pragma once

#include "base/result.h"
#include "platform/webview_shell.h"

namespace ostley::commands {

// Puts the application's managed state under the shell's management, as start-up does, so commands
// run headless (the invoke driver, tests) see the same objects as in the real application.
Result<void> prepare_headless(platform::WebviewShell& shell);

}
