/*
 * Binds the preview command names to the functions that do the work. Each entry gives a name, a
 * sync or async mode, a handler and the sources of the handler's parameters: the app, shared state
 * or a named argument. The handlers stay thin, passing state and arguments on and adding what the
 * work needs from elsewhere, such as the tool path, the task roots or the time. The web checks and
 * captures share one lazily made CaptureBrowser, while the desktop entries lead to code that finds
 * no windows and launches nothing.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "platform/required_state.h"
#include "preview/browser.h"
#include "preview/cdp_browser.h"
#include "preview/desktop_apps.h"
#include "preview/desktop_args_records.h"
#include "preview/desktop_detect.h"
#include "preview/desktop_gallery.h"
#include "preview/preview_serve.h"
#include "preview/web_checks.h"
#include "preview/web_detect.h"
#include "shell/quit.h"
#include "tasks/task_roots.h"
#include "tasks/task_runtime.h"
#include "tools/tool_command.h"

#include <chrono>

namespace ostley::preview {

using commands::app;
using commands::arg;
using commands::Mode;
using commands::state;
using Shell = std::reference_wrapper<platform::WebviewShell>;
using Apps = std::shared_ptr<DesktopApps>;
using Servers = std::shared_ptr<WebServers>;
using Runtime = std::shared_ptr<tasks::TaskRuntime>;

namespace {

    std::uint64_t now_milliseconds()
    {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        // A system clock set before 1970 gives a negative count, which would become a huge number
        // as an unsigned value, so it is held at 0.
        return milliseconds < 0 ? 0 : std::uint64_t(milliseconds);
    }

    // The program's capture browser. The first capture puts it under the program's management,
    // where it lives as long as the program, and has the final exit end it.
    CaptureBrowser& capture_browser(platform::WebviewShell& app)
    {
        auto& state = app.state();
        // The usual path after the first capture: the managed holder is returned, and no second
        // exit step is added.
        if (auto browsers = state.get<CaptureBrowser>())
            return *browsers;
        auto browsers = std::make_shared<CaptureBrowser>();
        // Of two first captures at once, only one puts its holder there; the other uses that one.
        if (state.manage(browsers, "preview::CaptureBrowser")) {
            // Added only by the caller whose holder was accepted, so the browser gets one exit
            // step. The step looks the holder up again from the app it is given, so it needs no
            // reference to this call's locals.
            platform::required_state<shell::FinalExitSteps>(state, "shell::FinalExitSteps")->add([](platform::WebviewShell& app) {
                if (auto browsers = app.state().get<CaptureBrowser>())
                    browsers->end();
            });
        }
        // Read back from the state instead of returning the local holder, because the caller that
        // lost the race must use the winner's browser. The reference outlives the local pointer
        // since the state keeps its own share.
        return *state.get<CaptureBrowser>();
    }

}

// Parameter sources are listed in the order of the handler's parameters, so a change to one list
// needs the same change in the other. The quoted argument names are what callers send, and can
// differ from the handler's own names: the last value of save_desktop_capture is sent as "app" but
// received as name.
void register_commands(commands::CommandTable& table)
{
    // preview/web_detect.cpp
    table.add(commands::command("detect_web", Mode::Async, [](std::string workspace) { return detect_web_app(workspace); },
        arg<std::string>("workspace")));

    // preview/web_servers.cpp
    table.add(commands::command(
        "serve_web", Mode::Async,
        [](Shell, Servers servers, std::string key, std::string dir, std::string serve, std::string url) {
            // The tool path is worked out at each call, so a server started later gets the value
            // current at that time.
            return start_dev_server(*servers, key, dir, serve, url, tools::tool_path_env());
        },
        app(), state<WebServers>("servers"), arg<std::string>("key"), arg<std::string>("dir"), arg<std::string>("serve"),
        arg<std::string>("url")));
    table.add(commands::command("web_logs", Mode::Sync, [](Servers servers, std::string key) { return web_logs_body(*servers, key); },
        state<WebServers>("servers"), arg<std::string>("key")));
    table.add(commands::command("stop_web", Mode::Sync, [](Servers servers, std::string key) { stop_web_server(*servers, key); },
        state<WebServers>("servers"), arg<std::string>("key")));

    // preview/web_checks.cpp
    table.add(commands::command(
        "web_smoke", Mode::Async,
        [](Shell app, Servers servers, std::string dir, std::string serve, std::string url) {
            // The browser holder is fetched inside the handler, not at registration, so a program
            // that captures nothing never creates one.
            return web_smoke_body(*servers, capture_browser(app), ServeTarget { dir, serve, url });
        },
        app(), state<WebServers>("servers"), arg<std::string>("dir"), arg<std::string>("serve"), arg<std::string>("url")));
    table.add(commands::command(
        "capture_web_devices", Mode::Async,
        [](Shell app, Servers servers, std::string dir, std::string serve, std::string url) {
            return capture_web_devices_body(*servers, capture_browser(app), ServeTarget { dir, serve, url });
        },
        app(), state<WebServers>("servers"), arg<std::string>("dir"), arg<std::string>("serve"), arg<std::string>("url")));
    table.add(commands::command(
        "capture_web", Mode::Async,
        [](Shell app, std::string dir, std::string serve, std::string url) {
            // Unlike the two entries above, this one takes no server list, so its capture cannot
            // reach the running servers through an argument.
            return capture_web_body(capture_browser(app), ServeTarget { dir, serve, url });
        },
        app(), arg<std::string>("dir"), arg<std::string>("serve"), arg<std::string>("url")));

    // preview/preview_serve.cpp
    table.add(commands::command(
        "preview_page", Mode::Sync,
        [](std::shared_ptr<preview_serve::PreviewRoots> roots, Runtime runtime, std::string cwd, std::string path) {
            // The task roots are read from the runtime on each request, so the check uses the
            // tasks known now and not those known at registration.
            return preview_serve::preview_page_body(*roots, tasks::known_task_roots(*runtime), cwd, path);
        },
        state<preview_serve::PreviewRoots>("roots"), state<tasks::TaskRuntime>("runtime"), arg<std::string>("cwd"),
        arg<std::string>("path")));

    // preview/desktop_detect.cpp
    table.add(commands::command("detect_desktop", Mode::Async, [](std::string workspace) { return desktop_detect_body(workspace); },
        arg<std::string>("workspace")));

    // preview/desktop_apps.cpp: desktop preview is off on this platform. No window of another app is
    // listed, so no consent question is ever reached, and nothing is launched or captured.
    table.add(commands::command("desktop_supported", Mode::Sync, [] { return false; }));
    table.add(commands::command("list_desktop_apps", Mode::Async, [] { return visible_window_owners(); }));
    table.add(commands::command(
        "attach_desktop_app", Mode::Async,
        [](Shell, Apps apps, std::string owner) {
            // The window list is taken once and handed on in the step, so attach_owner judges the
            // same list that the consent step saw. Here that list is empty and the question is an
            // empty function, so allowed is false and the call fails with the text about no
            // visible window.
            auto step = attach_consent_step(visible_window_owners(), owner, {});
            return attach_owner(*apps, owner, step.owners, step.allowed);
        },
        app(), state<DesktopApps>("apps"), arg<std::string>("owner")));
    table.add(commands::command("detach_desktop_app", Mode::Sync, [](Apps apps, std::string owner) { detach_desktop_app(*apps, owner); },
        state<DesktopApps>("apps"), arg<std::string>("owner")));
    table.add(commands::command(
        "capture_desktop_window", Mode::Async,
        [](Shell, Apps apps, std::optional<std::uint32_t> pid, std::optional<std::string> owner) {
            // Both arguments are optional. A pid takes precedence, and an owner given beside it is
            // then ignored, even when the pid is unknown.
            return capture_desktop_window_body(*apps, pid, owner);
        },
        app(), state<DesktopApps>("apps"), arg<std::optional<std::uint32_t>>("pid"), arg<std::optional<std::string>>("owner")));
    // Gives "stopped" for a known key and an empty string for an unknown one, so stopping an app
    // twice is not an error.
    table.add(commands::command("stop_desktop_app", Mode::Async,
        [](Shell, Apps apps, std::string key) { return stop_desktop_app_body(*apps, key); }, app(), state<DesktopApps>("apps"),
        arg<std::string>("key")));
    // The request is accepted but not looked at: the reply is the same desktop-off error that a
    // window capture ends with.
    table.add(commands::command("launch_desktop_app", Mode::Async,
        [](Shell, LaunchReq) -> Result<void> { return fail(std::string(desktop_off_text)); }, app(), arg<LaunchReq>("req")));

    // preview/desktop_gallery.cpp
    table.add(commands::command(
        "save_desktop_capture", Mode::Async,
        [](Apps apps, Runtime runtime, std::string cwd, std::string path, std::string name) -> Result<std::string> {
            // Taken before the folder lookup and the copy, so the time handed to the gallery is
            // that of the request and not of its completion.
            std::uint64_t milliseconds = now_milliseconds();
            // Without a capture folder no file can be one of this program's captures.
            auto folder = desktop_capture_folder(*apps);
            return capture_into_gallery(tasks::known_task_roots(*runtime), folder ? *folder : std::string(), cwd, path, name, milliseconds);
        },
        state<DesktopApps>("apps"), state<tasks::TaskRuntime>("runtime"), arg<std::string>("cwd"), arg<std::string>("path"),
        arg<std::string>("app")));
}

}
