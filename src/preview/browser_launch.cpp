/*
 * Finds a browser executable, starts it headless on a fresh profile folder, and tears both down
 * again. The path from browser_path goes to launch_browser, which joins the browser to this
 * program through two pipes and hands back the process, its profile path and the DevTools
 * connection. From then on the caller owns the cleanup: end_browser_process ends the process first
 * and removes the profile after it. When the connection closes early, closed_pipe_reason turns the
 * process's exit status into a message.
 */
#include "preview/browser_launch.h"

#include "platform/folder.h"
#include "platform/pipe_io.h"
#include "platform/private_folder.h"
#include "platform/this_process.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ostley::preview {

namespace fs = std::filesystem;

// Walks the candidates in order and answers the first one present. An absolute path is checked on
// disk as it stands, while a bare name is looked for in each folder of the search path. A chosen
// browser replaces the whole known list, so when it is missing the answer is nullopt and no
// installed browser is tried in its place.
std::optional<std::string> browser_path(std::optional<std::string> const& chosen, std::optional<std::string> const& search_path)
{
    static constexpr std::string_view known[] = {
        "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
        "/Applications/Chromium.app/Contents/MacOS/Chromium",
        "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge",
        "google-chrome",
        "chromium",
        "chromium-browser",
        "microsoft-edge",
        "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
        "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
    };
    std::vector<std::string> candidates;
    if (chosen)
        candidates.push_back(*chosen);
    else
        candidates.assign(std::begin(known), std::end(known));
    for (auto const& candidate : candidates) {
        if (candidate.starts_with('/')) {
            // Asked again without following links, so a link counts as present even when its
            // target gives no status.
            if (platform::path_status(candidate) || platform::path_status(candidate, platform::Links::NoFollow))
                return candidate;
            continue;
        }
        if (candidate.find('/') != std::string::npos || candidate.find('\\') != std::string::npos || !search_path)
            continue;
        // Splits the search path at colons: "/usr/bin::/opt/bin" gives "/usr/bin", then an empty
        // entry that is skipped, then "/opt/bin". The last entry has no colon after it, so substr
        // up to npos takes all that is left and the loop ends.
        std::string_view rest = *search_path;
        while (true) {
            auto colon = rest.find(':');
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty() && platform::path_status(fs::path(std::string(folder)) / candidate))
                return candidate;
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string> browser_path()
{
    // getenv answers null for an unset variable, which must not reach a std::string. Such a
    // variable stays nullopt, and the other overload then uses the known list or leaves bare names
    // unsearched.
    std::optional<std::string> chosen;
    if (char const* value = std::getenv("NESTREL_BROWSER"))
        chosen = value;
    std::optional<std::string> search_path;
    if (char const* value = std::getenv("PATH"))
        search_path = value;
    return browser_path(chosen, search_path);
}

std::vector<std::string> browser_arguments(std::string const& profile, bool running_as_root)
{
    std::vector<std::string> args {
        "--headless=new",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile,
        "--no-first-run",
        "--no-default-browser-check",
        "--password-store=basic",
        "--use-mock-keychain",
        "--disable-gpu",
        "--hide-scrollbars",
        "--mute-audio",
        "--disable-background-timer-throttling",
        "--disable-backgrounding-occluded-windows",
        "--disable-renderer-backgrounding",
        // Captures need nothing from outside this machine: no update checks, no sync, no prefetch.
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
    };
    // Chromium refuses to start as root inside its own sandbox; only then does it go without.
    if (running_as_root)
        args.push_back("--no-sandbox");
    args.push_back("about:blank");
    return args;
}

namespace {

// Gives text only for a known, non-zero exit; a failed query, a process still running and status 0
// all give nullopt. A status with the top bit set is shown in hex: -1073741819 becomes 0xc0000005,
// while 1 stays "exit code: 1".
std::optional<std::string> launch_exit_text(Result<std::optional<int>> const& exited)
{
    if (!exited || !*exited || **exited == 0)
        return std::nullopt;
    std::uint32_t code = std::uint32_t(**exited);
    std::string status = code & 0x80000000u ? fmt::format("exit code: 0x{:x}", code) : fmt::format("exit code: {}", code);
    return fmt::format("the browser exited at launch ({})", status);
}

}

Result<LaunchedBrowser> launch_browser(std::string const& browser)
{
    auto profile = platform::make_private_folder("cdp-");
    if (!profile)
        return fail(fmt::format("cannot create a browser profile: {}", profile.error().message));
    // Wrapped in a lambda so that a failure of either pipe comes out at one place, where the
    // profile folder made above is removed before returning.
    auto pipes = [&]() -> Result<std::pair<std::pair<platform::Fd, platform::Fd>, std::pair<platform::Fd, platform::Fd>>> {
        auto commands = TRY(platform::make_pipe(10));
        auto replies = TRY(platform::make_pipe(10));
        return std::pair { std::move(commands), std::move(replies) };
    }();
    if (!pipes) {
        remove_profile(*profile);
        return fail(fmt::format("{}: {}", browser, pipes.error().message));
    }
    auto& [commands, replies] = *pipes;

    platform::SpawnSpec spec;
    spec.program = browser;
    spec.args = browser_arguments(*profile, platform::runs_as_root());
    spec.env = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    // With --remote-debugging-pipe, Chromium reads commands from descriptor 3 and writes replies
    // to descriptor 4. The child therefore gets the read end of the commands and the write end of
    // the replies; these numbers must stay in step with that argument.
    spec.extra_fds = { { 3, commands.first.get() }, { 4, replies.second.get() } };
    auto child = platform::spawn(spec);
    if (!child) {
        remove_profile(*profile);
        return fail(fmt::format("{}: {}", browser, child.error().message));
    }
    // The browser's ends belong to it alone now: our copies would keep its replies' pipe open after it ends.
    commands.first.reset();
    replies.second.reset();

    // Our side keeps the opposite ends, writing commands and reading replies. The profile folder
    // is no longer removed here: it passes to the caller along with the process.
    LaunchedBrowser launched { BrowserProcess { std::move(*child), *profile },
        DevToolsPipe(std::move(commands.second), std::move(replies.first), std::chrono::seconds(30)) };
    return launched;
}

std::optional<std::string> closed_pipe_reason(platform::Child const& child)
{
    return closed_pipe_reason([&child] { return child.peek_exit(); });
}

// Asks up to 20 times, 50 ms apart, so about one second in all. A failed query is treated like a
// process still running and asked again.
std::optional<std::string> closed_pipe_reason(std::function<Result<std::optional<int>>()> const& peek_exit)
{
    // The pipe closes while the process ends; give it a moment to be gone. One answer a round: asked
    // twice, the exit could be told between the two and be taken for a clean one.
    for (int round = 0; round < 20; ++round) {
        auto exited = peek_exit();
        // Any known exit stops the polling, a clean one too, for which the text is nullopt.
        if (exited && *exited)
            return launch_exit_text(exited);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void end_browser(platform::Child& child)
{
    // Also when the browser itself has ended (killed or crashed): its helpers may outlive it for a
    // while, and until it is waited for, its process group cannot pass to another program.
    child.kill_tree();
    (void)child.wait();
}

bool remove_profile(std::string const& profile)
{
    for (int attempt = 0; attempt < 15; ++attempt) {
        if (platform::remove_path_tree(fs::path(profile)))
            return true;
        // A removal that reports failure still counts as done when nothing is left at the path.
        // Links are not followed, so a link left there is not mistaken for an absent folder.
        if (!platform::path_status(fs::path(profile), platform::Links::NoFollow))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void end_browser_process(BrowserProcess& browser)
{
    // The process goes first, since a running browser could still write into the folder while it
    // is being removed. Whether the removal worked is not passed on.
    end_browser(browser.child);
    remove_profile(browser.profile);
}

}
