#pragma once

#include "platform/webview_shell.h"

namespace ostley::shell {

// Reopens the task windows recorded in the restored task table.
// FIXME: empty until task windows land.
inline void restore_task_windows(platform::WebviewShell&) { }

// Keeps task-window geometry and the window-view map in step with the windows.
// FIXME: empty until task windows land.
inline void handle_window_event(platform::WebviewShell&, platform::WindowEvent const&) { }

}
