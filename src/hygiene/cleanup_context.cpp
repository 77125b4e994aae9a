/*
 * Gathers the settings, project folders, log path and picked items that a hygiene run works from;
 * `free` and `cancelled` stay unset for the caller to fill in.
 */
#include "hygiene/cleanup_context.h"

#include "hygiene/log.h"
#include "platform/known_folders.h"
#include "shell/projects_store.h"

namespace ostley::hygiene {

CleanupContext cleanup_context(std::optional<std::vector<Picked>> picked)
{
    CleanupContext context;
    context.home = platform::home_folder().value_or(std::filesystem::path());
    context.settings = read_hygiene_settings(context.home);
    for (auto const& project : shell::load_projects())
        context.projects.push_back(project.local_path);
    context.log_path = hygiene_log_path();
    context.picked = std::move(picked);
    return context;
}

}
