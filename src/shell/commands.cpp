#include "commands/canonicalize_paths.h"
#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::shell {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    table.add(commands::command("canonicalize_paths", Mode::Sync, &commands::canonicalize_paths,
        commands::arg<std::vector<std::string>>("paths")));

    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"get_default_repos_dir", "get_ostley_settings", "list_projects", "nav_guard_frame", "save_project", "set_default_repos_dir", "set_ostley_settings", "set_window_view"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"open_task_window", "ostley_version_floor", "ostley_whats_new"})
        table.add(commands::stub(name, Mode::Async));
}

}
