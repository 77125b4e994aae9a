#pragma once

// The shell's own operations that a window's page calls (`shell_app_info`, `shell_emit_event`, the
// window, dialog, opener, relaunch and updater operations), answered through the webview shell's
// interface, so that the headless shell answers them too. Their arguments are read leniently, as the
// page's bridge has always been answered: a member of the wrong kind counts as absent.

#include "base/result.h"
#include "commands/dispatcher.h"
#include "json/value.h"
#include "platform/webview_shell.h"
#include "shell/app_info_records.h"

#include <optional>
#include <string>
#include <vector>

namespace ostley::shell {

using OptionalValue = std::optional<json::Value>;

AppInfo app_info(platform::WebviewShell& shell);

// Delivers `payload_json` (the page's own JSON text) to every window's page under the event's name.
Result<void> emit_page_event(platform::WebviewShell& shell, OptionalValue const& event, std::string payload_json);

std::vector<std::string> list_windows(platform::WebviewShell& shell);

void close_calling_window(platform::WebviewShell& shell, commands::WindowLabel window);

// "dark" and "light" choose the theme; anything else follows the system's.
void set_window_theme(platform::WebviewShell& shell, OptionalValue const& theme);

// A file or folder dialog for the calling window; waits for the user. The default path is split into the
// folder to start in and, where it names no folder, the file name offered. The answer is null when
// cancelled, else the path, or the list of paths when the page asked for several.
json::Value show_open_dialog(platform::WebviewShell& shell, commands::WindowLabel window, OptionalValue const& title,
    OptionalValue const& filters, OptionalValue const& directory, OptionalValue const& multiple,
    OptionalValue const& default_path);
json::Value show_save_dialog(platform::WebviewShell& shell, commands::WindowLabel window, OptionalValue const& title,
    OptionalValue const& filters, OptionalValue const& default_path);

Result<void> open_url_for_page(platform::WebviewShell& shell, OptionalValue const& url);

// Starts the program again and ends this copy. After an update switched the install to a new
// version, the new version's executable is started instead of this one.
Result<void> relaunch(platform::WebviewShell& shell);

// The updater's check (shell/update_check.h) against the configured endpoint: the offer of a newer
// release for the page, or null.
Result<json::Value> check_for_update(platform::WebviewShell& shell);

// Downloads, verifies and installs the offered `version` over this program's install
// (shell/update_install.h), telling every page its progress in `update-progress` events.
Result<void> install_offered_update(platform::WebviewShell& shell, OptionalValue const& version);

}
