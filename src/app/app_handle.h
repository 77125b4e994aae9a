#pragma once

#include "platform/webview_shell.h"

namespace ostley::app {

// The running application's shell, for commands and background work; set once the shell is built.
platform::WebviewShell& app_handle();
void set_app_handle(platform::WebviewShell& shell);

}
