#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "hygiene/task_trash.h"

namespace ostley::hygiene {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"hygiene_archive_pending", "hygiene_archive_refs", "hygiene_cleanup_plan", "hygiene_cleanup_run", "hygiene_free_space", "hygiene_last_run_cleanup", "hygiene_legacy_migrate", "hygiene_legacy_preview", "hygiene_reclaim_caches", "hygiene_remove_archived"})
        table.add(commands::stub(name, Mode::Async));

    table.add(commands::command("trash_undo", Mode::Async,
        [](std::reference_wrapper<platform::WebviewShell> app, std::vector<std::string> const& keys) { return trash_undo(app.get(), keys); },
        commands::app(), commands::arg<std::vector<std::string>>("keys")));
}

}
