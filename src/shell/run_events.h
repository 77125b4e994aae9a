#pragma once

#include "platform/webview_shell.h"

namespace ostley::shell {

// Exit requests and the final exit of the event loop.
// FIXME: empty until quit handling lands.
inline void handle_run_event(platform::WebviewShell&, platform::RunEvent&) { }

}
