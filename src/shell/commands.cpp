/*
 * Fills the command table that connects names a page can call to the functions behind them. Each
 * entry gives a name, a mode, a handler and one source for each handler parameter, such as a call
 * argument, shared state, the window or the app. Small lambdas adapt handlers whose parameters
 * differ from what the sources deliver. Most of the work stays in the functions called; only the
 * reading of a project save is done here.
 */
#include "commands/canonicalize_paths.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "shell/nav_guard.h"
#include "shell/projects_store.h"
#include "shell/settings.h"
#include "shell/shell_operations.h"
#include "shell/task_windows.h"
#include "shell/update_floor.h"
#include "shell/whats_new.h"

namespace ostley::shell {

using commands::Mode;

namespace {

    // The input of `save_project`: `project` read as a Project (object or array form, with the
    // record's own errors), the keys it holds, and the optional `base`, the record as the caller
    // read it.
    struct ProjectSaveInput {
        using Type = ProjectSave;
        // Reads `project` before `base`, so when both are bad the caller gets the error about
        // `project`.
        Result<ProjectSave> read(commands::CallContext const& ctx) const
        {
            ProjectSave save;
            save.project = TRY(commands::arg<Project>("project").read(ctx));
            // The keys are taken from the raw argument because a finished Project no longer shows
            // which fields the caller sent and which were filled in. The lookup result is
            // dereferenced unchecked, so it has to stay after the read of `project`.
            save.sent = sent_project_keys(*ctx.args.find("project"));
            save.base = TRY(commands::arg<std::optional<Project>>("base").read(ctx));
            return save;
        }
    };

}

// Sources are listed in the order of the handler's parameters. For `shell_emit_event`,
// granted_window() supplies the label, app() the shell, arg the `event` and raw_arg the `payload`.
// When adding a parameter, add its source at the same position.
void register_commands(commands::CommandTable& table)
{
    // commands/canonicalize_paths.cpp
    table.add(commands::command("canonicalize_paths", Mode::Sync, &commands::canonicalize_paths,
        commands::arg<std::vector<std::string>>("paths")));

    // shell/settings.cpp
    table.add(commands::command("get_ostley_settings", Mode::Sync, &get_ostley_settings, commands::state<SettingsCache>("settings")));
    // The two "settings" differ: the first names the shared SettingsCache, the second the argument
    // holding the new values.
    table.add(commands::command("set_ostley_settings", Mode::Sync, &set_ostley_settings, commands::state<SettingsCache>("settings"),
        commands::arg<Settings>("settings")));
    table.add(commands::command("get_default_repos_dir", Mode::Sync, &get_default_repos_dir));
    table.add(commands::command("set_default_repos_dir", Mode::Sync, &set_default_repos_dir, commands::arg<std::string>("dir")));
    // shell/projects_store.cpp
    table.add(commands::command("list_projects", Mode::Sync, &list_projects));
    // ProjectSaveInput stands where other entries have an arg, combining two arguments into the
    // single ProjectSave that the handler moves on.
    table.add(commands::command("save_project", Mode::Sync, [](ProjectSave save) { return save_project(std::move(save)); }, ProjectSaveInput {}));
    table.add(commands::command("project_upload_consent", Mode::Sync, &upload_consent, commands::arg<std::string>("cwd")));
    // Both answers are optional and have the same type, so swapping `code` and `docs` in the
    // lambda, the braces or the source list would still compile and store each answer under the
    // other's name.
    table.add(commands::command("set_project_upload_consent", Mode::Sync,
        [](std::string const& cwd, std::optional<UploadAnswer> code, std::optional<UploadAnswer> docs) {
            return set_upload_consent(cwd, { code, docs });
        },
        commands::arg<std::string>("cwd"), commands::arg<std::optional<UploadAnswer>>("code"),
        commands::arg<std::optional<UploadAnswer>>("docs")));
    // shell/task_windows.cpp
    table.add(commands::command("set_window_view", Mode::Sync, &set_window_view, commands::state<Windows>("windows"), commands::window(),
        commands::arg<std::optional<std::string>>("taskId")));
    table.add(commands::command("open_task_window", Mode::Async, &open_task_window, commands::app(),
        commands::arg<std::string>("taskId")));

    // shell/window_state.cpp (Windows::note_framed_page)
    table.add(commands::command(
        "nav_guard_frame", Mode::Sync,
        [](bool open, commands::WindowLabel window, std::shared_ptr<Windows> const& windows) {
            // The label comes from commands::window(), not from an argument, so a page reports
            // framed pages under its own window. The navigation guard reads the count for that
            // label when it judges loopback addresses.
            windows->note_framed_page(window.label, open);
        },
        commands::arg<bool>("open"), commands::window(), commands::state<Windows>("windows")));
    // shell/update_floor.cpp
    table.add(commands::command("ostley_version_floor", Mode::Async, &ostley_version_floor, commands::app()));
    // shell/whats_new.cpp
    table.add(commands::command("ostley_whats_new", Mode::Async, &ostley_whats_new, commands::app()));

    // The shell's own operations, in shell/shell_operations.cpp; only `main` and `task-*` windows may use them.
    using commands::app;
    using commands::arg;
    using commands::granted_window;
    // The label is unused in this lambda, but granted_window() must stay among the sources, as it
    // ties the command to the permitted windows. The same holds for the other entries below that
    // leave the label unnamed.
    table.add(commands::command("shell_app_info", Mode::Sync,
        [](commands::WindowLabel, platform::WebviewShell& shell) { return app_info(shell); }, granted_window(), app()));
    // `event` arrives as an OptionalValue for emit_page_event to check, while `payload` is taken
    // through raw_arg as a string and moved on.
    table.add(commands::command("shell_emit_event", Mode::Sync,
        [](commands::WindowLabel, platform::WebviewShell& shell, OptionalValue const& event, std::string payload) {
            return emit_page_event(shell, event, std::move(payload));
        },
        granted_window(), app(), arg<OptionalValue>("event"), commands::raw_arg("payload")));
    table.add(commands::command("shell_window_list", Mode::Sync,
        [](commands::WindowLabel, platform::WebviewShell& shell) { return list_windows(shell); }, granted_window(), app()));
    // The label is used here: the window to close is the calling one, and no argument lets a page
    // name another.
    table.add(commands::command("shell_window_close", Mode::Sync,
        [](commands::WindowLabel window, platform::WebviewShell& shell) { close_calling_window(shell, std::move(window)); },
        granted_window(), app()));
    // Only the theme is passed on, without the label, so set_window_theme is not told which window
    // asked.
    table.add(commands::command("shell_window_set_theme", Mode::Sync,
        [](commands::WindowLabel, platform::WebviewShell& shell, OptionalValue const& theme) { set_window_theme(shell, theme); },
        granted_window(), app(), arg<OptionalValue>("theme")));
    // The five options share one type, so the compiler cannot notice a wrong order; keep the
    // lambda's parameters, the call and the arg list in step. The page's key is `defaultPath`,
    // although the parameter is default_path.
    table.add(commands::command("shell_dialog_open", Mode::Async,
        [](commands::WindowLabel window, platform::WebviewShell& shell, OptionalValue const& title, OptionalValue const& filters,
            OptionalValue const& directory, OptionalValue const& multiple, OptionalValue const& default_path) {
            return show_open_dialog(shell, std::move(window), title, filters, directory, multiple, default_path);
        },
        granted_window(), app(), arg<OptionalValue>("title"), arg<OptionalValue>("filters"), arg<OptionalValue>("directory"),
        arg<OptionalValue>("multiple"), arg<OptionalValue>("defaultPath")));
    // Takes the same options as the open dialog except `directory` and `multiple`; the label goes
    // along so that the dialog's function knows the calling window.
    table.add(commands::command("shell_dialog_save", Mode::Async,
        [](commands::WindowLabel window, platform::WebviewShell& shell, OptionalValue const& title, OptionalValue const& filters,
            OptionalValue const& default_path) { return show_save_dialog(shell, std::move(window), title, filters, default_path); },
        granted_window(), app(), arg<OptionalValue>("title"), arg<OptionalValue>("filters"), arg<OptionalValue>("defaultPath")));
    table.add(commands::command("shell_open_url", Mode::Sync,
        [](commands::WindowLabel, platform::WebviewShell& shell, OptionalValue const& url) { return open_url_for_page(shell, url); },
        granted_window(), app(), arg<OptionalValue>("url")));
    table.add(commands::command("shell_relaunch", Mode::Sync,
        [](commands::WindowLabel, platform::WebviewShell& shell) { return relaunch(shell); }, granted_window(), app()));
    table.add(commands::command("shell_update_check", Mode::Async,
        [](commands::WindowLabel, platform::WebviewShell& shell) { return check_for_update(shell); }, granted_window(), app()));
    // Checking and installing are separate calls, so the page sends back a `version`, which
    // install_offered_update receives as an optional value.
    table.add(commands::command("shell_update_install", Mode::Async,
        [](commands::WindowLabel, platform::WebviewShell& shell, OptionalValue const& version) {
            return install_offered_update(shell, version);
        },
        granted_window(), app(), arg<OptionalValue>("version")));
}

}
