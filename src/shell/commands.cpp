#include "commands/canonicalize_paths.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "shell/nav_guard.h"
#include "shell/projects_store.h"
#include "shell/settings.h"
#include "shell/task_windows.h"
#include "shell/update_floor.h"
#include "shell/whats_new.h"

namespace ostley::shell {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    table.add(commands::command("canonicalize_paths", Mode::Sync, &commands::canonicalize_paths,
        commands::arg<std::vector<std::string>>("paths")));

    table.add(commands::command("get_ostley_settings", Mode::Sync, &get_ostley_settings));
    table.add(commands::command("set_ostley_settings", Mode::Sync, &set_ostley_settings, commands::arg<Settings>("settings")));
    table.add(commands::command("get_default_repos_dir", Mode::Sync, &get_default_repos_dir));
    table.add(commands::command("set_default_repos_dir", Mode::Sync, &set_default_repos_dir, commands::arg<std::string>("dir")));
    table.add(commands::command("list_projects", Mode::Sync, &list_projects));
    table.add(commands::command("save_project", Mode::Sync, &save_project, commands::arg<Project>("project")));
    table.add(commands::command("set_window_view", Mode::Sync, &set_window_view, commands::window(),
        commands::arg<std::optional<std::string>>("taskId")));
    table.add(commands::command("open_task_window", Mode::Async, &open_task_window, commands::app(),
        commands::arg<std::string>("taskId")));

    table.add(commands::command(
        "nav_guard_frame", Mode::Sync, [](bool open, commands::WindowLabel window) { note_framed_page(window.label, open); },
        commands::arg<bool>("open"), commands::window()));
    table.add(commands::command("ostley_version_floor", Mode::Async, &ostley_version_floor, commands::app()));
    table.add(commands::command("ostley_whats_new", Mode::Async, &ostley_whats_new, commands::app()));
}

}
