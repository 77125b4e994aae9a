#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "preview/desktop_apps.h"
#include "preview/desktop_args_records.h"
#include "preview/desktop_detect.h"
#include "preview/desktop_gallery.h"
#include "preview/web_checks.h"
#include "preview/web_detect.h"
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

namespace {

    std::uint64_t now_milliseconds()
    {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        return milliseconds < 0 ? 0 : std::uint64_t(milliseconds);
    }

    void register_desktop_commands(commands::CommandTable& table)
    {
        table.add(commands::command("desktop_supported", Mode::Sync, [] { return false; }));
        table.add(commands::command("list_desktop_apps", Mode::Async, [] { return visible_window_owners(); }));
        table.add(commands::command("detect_desktop", Mode::Async, [](std::string workspace) { return desktop_detect_body(workspace); },
            arg<std::string>("workspace")));
        // No window of another app is listed here, so no consent question is ever reached.
        table.add(commands::command(
            "attach_desktop_app", Mode::Async,
            [](Shell, Apps apps, std::string owner) {
                auto step = attach_consent_step(visible_window_owners(), owner, {});
                return attach_owner(*apps, owner, step.owners, step.allowed);
            },
            app(), state<DesktopApps>("apps"), arg<std::string>("owner")));
        table.add(commands::command("detach_desktop_app", Mode::Sync, [](Apps apps, std::string owner) { detach_desktop_app(*apps, owner); },
            state<DesktopApps>("apps"), arg<std::string>("owner")));
        table.add(commands::command(
            "capture_desktop_window", Mode::Async,
            [](Shell, Apps apps, std::optional<std::uint32_t> pid, std::optional<std::string> owner) {
                return capture_desktop_window_body(*apps, pid, owner);
            },
            app(), state<DesktopApps>("apps"), arg<std::optional<std::uint32_t>>("pid"), arg<std::optional<std::string>>("owner")));
        table.add(commands::command(
            "save_desktop_capture", Mode::Async,
            [](Apps apps, std::string cwd, std::string path, std::string name) -> Result<std::string> {
                std::uint64_t milliseconds = now_milliseconds();
                auto folder = desktop_capture_folder(*apps);
                // Without a capture folder no file can be one of this program's captures.
                std::string capture_folder = folder ? *folder : std::string();
                return capture_into_gallery(known_task_roots(), capture_folder, cwd, path, name, milliseconds);
            },
            state<DesktopApps>("apps"), arg<std::string>("cwd"), arg<std::string>("path"), arg<std::string>("app")));
        table.add(commands::command("stop_desktop_app", Mode::Async,
            [](Shell, Apps apps, std::string key) { return stop_desktop_app_body(*apps, key); }, app(), state<DesktopApps>("apps"),
            arg<std::string>("key")));
        table.add(commands::command("launch_desktop_app", Mode::Async,
            [](Shell, LaunchReq) -> Result<void> { return fail(std::string(desktop_off_text)); }, app(), arg<LaunchReq>("req")));
    }

    void register_web_commands(commands::CommandTable& table)
    {
        table.add(commands::command("detect_web", Mode::Async, [](std::string workspace) { return detect_web_app(workspace); },
            arg<std::string>("workspace")));
        table.add(commands::command(
            "serve_web", Mode::Async,
            [](Shell, Servers servers, std::string key, std::string dir, std::string serve, std::string url) {
                return start_dev_server(*servers, key, dir, serve, url, tools::tool_path_env());
            },
            app(), state<WebServers>("servers"), arg<std::string>("key"), arg<std::string>("dir"), arg<std::string>("serve"),
            arg<std::string>("url")));
        table.add(commands::command("web_logs", Mode::Sync, [](Servers servers, std::string key) { return web_logs_body(*servers, key); },
            state<WebServers>("servers"), arg<std::string>("key")));
        table.add(commands::command("stop_web", Mode::Sync, [](Servers servers, std::string key) { stop_web_server(*servers, key); },
            state<WebServers>("servers"), arg<std::string>("key")));
        table.add(commands::command(
            "web_smoke", Mode::Async,
            [](Shell, Servers servers, std::string dir, std::string serve, std::string url) {
                return web_smoke_body(*servers, ServeTarget { dir, serve, url });
            },
            app(), state<WebServers>("servers"), arg<std::string>("dir"), arg<std::string>("serve"), arg<std::string>("url")));
        table.add(commands::command(
            "capture_web_devices", Mode::Async,
            [](Shell, Servers servers, std::string dir, std::string serve, std::string url) {
                return capture_web_devices_body(*servers, ServeTarget { dir, serve, url });
            },
            app(), state<WebServers>("servers"), arg<std::string>("dir"), arg<std::string>("serve"), arg<std::string>("url")));
        table.add(commands::command("capture_web", Mode::Async,
            [](std::string dir, std::string serve, std::string url) { return capture_web_body(ServeTarget { dir, serve, url }); },
            arg<std::string>("dir"), arg<std::string>("serve"), arg<std::string>("url")));
    }

}

void register_commands(commands::CommandTable& table)
{
    register_desktop_commands(table);
    register_web_commands(table);

    // Commands whose bodies are not part of this build yet.
    table.add(commands::stub("preview_page", Mode::Sync));
}

}
