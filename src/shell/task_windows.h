#pragma once

// Pop-out task windows: a window labelled `task-<id>` showing the page's task route. Their geometry
// lives in the task's record, so the windows open when the application quit reopen at the next start.

#include "base/result.h"
#include "commands/dispatcher.h"
#include "platform/webview_shell.h"
#include "shell/task_window_records.h"
#include "shell/window_state.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ostley::shell {

inline constexpr int task_window_width = 1040;
inline constexpr int task_window_height = 760;
inline constexpr int task_window_min_width = 640;
inline constexpr int task_window_min_height = 480;

// 1 to 64 characters, each an ASCII letter, a digit, "-" or "_".
bool valid_task_id(std::string_view id);
// The task id of a task window's label; nothing for any other label.
std::optional<std::string_view> task_id_of_label(std::string_view label);

// The folder's last name, " — " and the prompt's first non-blank line, cut to 60 characters.
std::string task_window_title(std::string_view folder, std::string_view prompt);
// The two halves of a live task's window title (name, line); nothing when the task is not live.
std::optional<std::pair<std::string, std::string>> task_title_parts(platform::WebviewShell& app, std::string_view task_id);

// Opens the task's window, or brings the open one forward.
Result<void> create_task_window(platform::WebviewShell& app, std::string_view task_id, std::optional<WindowDesc> saved);
// Keeps a task window's place and size in its task's record (nothing is saved here).
void record_window_geometry(platform::WebviewShell& app, std::string_view label);
void record_window_view(Windows& windows, std::string_view label, std::optional<std::string> view);

// The start-up pass: reopens the windows recorded in the restored task table.
void restore_task_windows(platform::WebviewShell& app);
// The window-event listener: geometry (saved at most once a second), focus and closed windows.
void handle_window_event(platform::WebviewShell& app, platform::WindowEvent const& event);

// The commands.
Result<void> open_task_window(platform::WebviewShell& app, std::string task_id);
void set_window_view(std::shared_ptr<Windows> const& windows, commands::WindowLabel window, std::optional<std::string> task_id);

}
