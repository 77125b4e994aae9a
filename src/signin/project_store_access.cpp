/*
 * Reads a project's record from its JSON file and writes it back with a new list of secret names.
 * Nothing is cached: each call builds the path from the id, loads the whole file and parses it,
 * and any failure on the way reads as no project.
 */
#include "signin/project_store_access.h"

#include "platform/atomic_write.h"
#include "platform/known_folders.h"

#include <chrono>
#include <fstream>
#include <iterator>

namespace ostley::signin {

namespace {

// The id becomes a file name under projects, so separators and ".." are refused anywhere in it:
// a.b passes, a..b does not.
bool project_id_valid(std::string_view id)
{
    return !id.empty() && id.find('/') == std::string_view::npos && id.find('\\') == std::string_view::npos
        && id.find("..") == std::string_view::npos;
}

std::optional<std::filesystem::path> project_file(std::string_view id)
{
    auto home = platform::ostley_home();
    if (!home || !project_id_valid(id))
        return std::nullopt;
    return *home / "projects" / fmt::format("{}.json", id);
}

// Whole seconds, with the fraction dropped: 1.9 seconds after the epoch gives 1. A clock set
// before the epoch gives 0.
std::int64_t now_seconds()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

}

std::optional<shell::Project> read_project(std::string_view id)
{
    auto path = project_file(id);
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    auto project = json::from_text<shell::Project>(text);
    if (!project)
        return std::nullopt;
    return std::move(*project);
}

std::optional<std::vector<std::string>> project_secret_names(std::string_view id)
{
    auto project = read_project(id);
    if (!project)
        return std::nullopt;
    return std::move(project->secret_names);
}

Result<void> save_project_secret_names(std::string_view id, std::vector<std::string> const& names)
{
    // The whole record is loaded because the whole file is replaced below.
    auto project = read_project(id);
    if (!project)
        return fail("project not found");
    project->secret_names = names;
    project->updated = now_seconds();
    // Through a temporary file and a rename: a write cut short must not cost the whole record.
    return write_atomic(*project_file(id), json::to_pretty(*project));
}

}
