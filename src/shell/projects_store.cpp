#include "shell/projects_store.h"

#include "base/clock.h"
#include "json/json.h"
#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "platform/system_error.h"
#include "base/unicode_text.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>

namespace ostley::shell {

namespace {

    // Projects live only in the user's own home folder: without one there is no folder of theirs
    // to keep them in, and the shared /tmp is not such a folder.
    Result<std::filesystem::path> projects_folder()
    {
        return TRY(platform::ostley_home()) / "projects";
    }

    bool escaped_as_code_point(char32_t c)
    {
        if (c == ' ')
            return false;
        switch (g_unichar_type(gunichar(c))) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_PRIVATE_USE:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
        case G_UNICODE_SPACE_SEPARATOR:
            return true;
        default:
            return false;
        }
    }

    std::optional<Project> read_project_file(std::filesystem::path const& file)
    {
        auto text = platform::read_whole_file(file);
        if (!text || !is_valid_utf8(*text))
            return std::nullopt;
        auto project = json::from_text<Project>(*text);
        if (!project)
            return std::nullopt;
        return std::move(*project);
    }

}

std::string quoted_literal(std::string_view text)
{
    std::string out = "\"";
    auto scalars = decode_utf8(text);
    if (!scalars) {
        // Not reachable from JSON input; the bytes still show, each as a code point.
        for (unsigned char byte : text)
            out += fmt::format("\\u{{{:x}}}", byte);
        return out + "\"";
    }
    for (char32_t c : *scalars) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (escaped_as_code_point(c))
                out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
            else
                append_utf8(out, c);
        }
    }
    return out + "\"";
}

Result<void> validate_project_id(std::string_view id)
{
    // A NUL would end the file name early at the system call, so "a\0b" would name a.json.
    bool valid = !id.empty() && id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos
        && id.find("..") == std::string_view::npos;
    if (!valid)
        return fail("invalid project id: " + quoted_literal(id));
    // The record's file, and the temporary file a write goes through, are named after the id.
    if (id.size() > max_project_id_bytes)
        return fail(fmt::format("invalid project id: it is {} bytes long, and at most {} fit in the name of its file", id.size(),
            max_project_id_bytes));
    return {};
}

std::optional<Project> read_project(std::string_view id)
{
    if (!validate_project_id(id))
        return std::nullopt;
    auto folder = projects_folder();
    if (!folder)
        return std::nullopt;
    return read_project_file(*folder / (std::string(id) + ".json"));
}

Result<void> write_project(Project const& project)
{
    TRY(validate_project_id(project.id));
    auto folder = TRY(projects_folder());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(platform::system_error_text(error.value()));
    // Through a temporary file and a rename: a write cut short must leave the old record whole.
    return write_atomic(folder / (project.id + ".json"), json::to_pretty(project));
}

std::vector<Project> load_projects()
{
    std::vector<Project> projects;
    auto folder = projects_folder();
    if (!folder)
        return projects;
    std::error_code error;
    std::filesystem::directory_iterator it(*folder, error);
    if (error)
        return projects;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        auto const& path = it->path();
        if (path.extension() != ".json")
            continue;
        if (auto project = read_project_file(path))
            projects.push_back(std::move(*project));
    }
    std::ranges::stable_sort(projects, std::ranges::greater {}, &Project::updated);
    return projects;
}

Result<platform::FileLock> lock_project_file(std::string_view id)
{
    TRY(validate_project_id(id));
    // One lock beside the folder for all projects: such changes are rare, and the folder keeps
    // nothing but the projects' own files.
    return platform::lock_beside(TRY(projects_folder()));
}

std::optional<std::vector<std::string>> project_secret_names(std::string_view id)
{
    auto project = read_project(id);
    if (!project)
        return std::nullopt;
    return std::move(project->secret_names);
}

Result<void> set_project_secret_names(std::string_view id, std::vector<std::string> names)
{
    auto project = read_project(id);
    if (!project)
        return fail("project not found");
    project->secret_names = std::move(names);
    project->updated = std::int64_t(unix_seconds_now());
    return write_project(*project);
}

Result<std::string> list_projects()
{
    TRY(projects_folder());
    return json::to_compact(load_projects());
}

Result<std::string> save_project(Project project)
{
    {
        // The record is read again under the lock: a save from a copy the page loaded earlier must
        // not take back the secret names added or removed since. They belong to the secret commands
        // alone, which keep them beside the credential store's entries.
        auto held = TRY(lock_project_file(project.id));
        auto now = std::int64_t(unix_seconds_now());
        auto stored = read_project(project.id);
        project.secret_names = stored ? std::move(stored->secret_names) : std::vector<std::string>();
        if (project.created == 0)
            project.created = now;
        project.updated = now;
        TRY(write_project(project));
    }
    return json::to_compact(project);
}

}
