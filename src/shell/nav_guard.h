#pragma once

// Keeps every window's main frame on the embedded front end. Navigations elsewhere are refused;
// web and mail links among them go to the system opener instead.

#include "platform/webview_shell.h"
#include "shell/window_state.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::shell {

// The origins the embedded front end is served under, for the shell's asset scheme `scheme`.
std::vector<std::string> app_origins(std::string_view scheme);

// scheme "://" host, with ":" port when the URL names a port that is not its scheme's default.
std::string origin_of(std::string_view scheme, std::string_view host, std::optional<unsigned> port);

bool leaves_app_origins(std::string_view url, std::vector<std::string> const& origins);

// The normalised URL to hand to the opener: only for http, https and mailto URLs.
std::optional<std::string> opener_url_for(std::string_view url);

struct NavVerdict {
    bool allow { true };
    std::optional<std::string> opener_url;
    std::string log_line; // empty when nothing is written
};

// The decision for a main-frame navigation of the window `label` to `url`, without its effects.
NavVerdict judge_navigation(std::string_view label, std::string_view url, std::vector<std::string> const& origins);

// Decides, writes the refusal to standard error and hands the URL to the opener; answers allow.
bool nav_guard_check(platform::WebviewShell& app, std::string_view label, std::string_view url,
    std::vector<std::string> const& origins);

void open_with_system(platform::WebviewShell& app, std::string_view url);

// Whether a navigation to `url` in window `label` can be a framed page's: inline frame documents, pages
// of the preview scheme, and loopback web servers while the window has a live framed page open.
bool frame_navigation_possible(Windows const& windows, std::string_view label, std::string_view url);

// The guard over the windows' framed pages that `windows` counts.
platform::Plugin nav_guard_plugin(std::string_view asset_scheme, std::shared_ptr<Windows const> windows);

}
