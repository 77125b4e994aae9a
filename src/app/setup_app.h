#pragma once

#include "base/result.h"
#include "platform/webview_shell.h"

namespace ostley::app {

// The setup hook: runs once on the main thread when the application starts running.
Result<void> setup_app(platform::WebviewShell& app);

}
