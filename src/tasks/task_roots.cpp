/*
 * Gathers the folders of registered projects and live tasks into one list, built anew on each
 * call, so a caller sees the projects and runs of that moment.
 */
#include "tasks/task_roots.h"

#include "platform/folder.h"
#include "shell/projects_store.h"
#include "tasks/task_runtime.h"

#include <filesystem>

namespace ostley::tasks {

namespace {

    // A folder that cannot be resolved, such as one since deleted, stays in the list under its
    // stored spelling instead of dropping out.
    std::string canonical_or_stored(std::string const& folder)
    {
        auto canonical = platform::real_path(std::filesystem::path(folder));
        return canonical ? canonical->string() : folder;
    }

}

std::vector<std::string> known_task_roots(TaskRuntime& runtime)
{
    std::vector<std::string> roots;
    for (auto const& project : shell::load_projects()) {
        if (!project.local_path.empty())
            roots.push_back(canonical_or_stored(project.local_path));
    }
    for (auto const& run : collect_live_tasks(runtime)) {
        for (auto const* folder : { &run.live.cwd, &run.live.workspace }) {
            if (!folder->empty())
                roots.push_back(canonical_or_stored(*folder));
        }
    }
    return roots;
}

}
