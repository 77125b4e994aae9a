#pragma once

// Finding a local Chromium-family browser and starting it headless with a private, throw-away
// profile folder and a DevTools pipe; ending it again with its process tree and its profile.

#include "base/result.h"
#include "platform/process.h"
#include "preview/cdp_pipe.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

inline constexpr std::string_view no_browser_text
    = "no headless browser found — install Google Chrome, Chromium, or Edge (or set NESTREL_BROWSER)";

// The started browser before it becomes a session: its process and its profile folder.
struct BrowserProcess {
    platform::Child child;
    std::string profile;
};

struct LaunchedBrowser {
    BrowserProcess browser;
    DevToolsPipe connection;
};

// The browser to start: NESTREL_BROWSER alone when it is set, else the first of the known places
// and names that exists (a bare name is found on PATH and answered as the bare name).
std::optional<std::string> browser_path();
std::optional<std::string> browser_path(std::optional<std::string> const& chosen, std::optional<std::string> const& search_path);

// The arguments the browser starts with.
std::vector<std::string> browser_arguments(std::string const& profile, bool running_as_root);

Result<LaunchedBrowser> launch_browser(std::string const& browser);

// Why the DevTools pipe of this browser closed, once the process is gone: "the browser exited at
// launch (exit code: N)" when it ended with a non-zero status; nothing after a clean exit, or when
// it is still running a second later.
std::optional<std::string> closed_pipe_reason(platform::Child const& child);
// The same over any way of asking after the process's exit, as `Child::peek_exit` answers.
std::optional<std::string> closed_pipe_reason(std::function<Result<std::optional<int>>()> const& peek_exit);

// Ends the launched process's tree when it still runs, then waits for it.
void end_browser(platform::Child& child);
// Up to 15 attempts, 200 ms apart; true once the folder is gone.
bool remove_profile(std::string const& profile);
void end_browser_process(BrowserProcess& browser);

}
