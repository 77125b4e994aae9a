#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::hygiene {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"hygiene_archive_pending", "hygiene_archive_refs", "hygiene_cleanup_plan", "hygiene_cleanup_run", "hygiene_free_space", "hygiene_last_run_cleanup", "hygiene_legacy_migrate", "hygiene_legacy_preview", "hygiene_reclaim_caches", "hygiene_remove_archived", "trash_undo"})
        table.add(commands::stub(name, Mode::Async));
}

}
