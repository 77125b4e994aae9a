#include "shell/projects_store.h"

#include "base/clock.h"
#include "base/unicode_text.h"
#include "json/json.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/unicode_chars.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>

namespace ostley::shell {

namespace {

    // A project record, or the upload answers of every project, is a few kilobytes; a file far
    // larger is not one of ours.
    constexpr std::uint64_t record_limit = 4 << 20;
    constexpr std::string_view uploads_file = "project-uploads.json";

    // Projects live only in the user's own home folder: without one there is no folder of theirs
    // to keep them in, and the shared /tmp is not such a folder.
    Result<std::filesystem::path> projects_folder()
    {
        return TRY(platform::ostley_home()) / "projects";
    }

    Result<platform::Folder> open_folder(std::filesystem::path const& path, platform::CreateMissing create)
    {
        if (create == platform::CreateMissing::Yes) {
            if (auto made = platform::make_folders(path); !made)
                return fail(made.error().text);
        }
        auto folder = platform::Folder::open(path);
        if (!folder)
            return fail(folder.error().text);
        return std::move(*folder);
    }

    bool escaped_as_code_point(char32_t c)
    {
        if (c == ' ')
            return false;
        using platform::CharCategory;
        switch (platform::char_category(c)) {
        case CharCategory::Control:
        case CharCategory::Format:
        case CharCategory::Unassigned:
        case CharCategory::PrivateUse:
        case CharCategory::Surrogate:
        case CharCategory::LineSeparator:
        case CharCategory::ParagraphSeparator:
        case CharCategory::SpaceSeparator:
            return true;
        default:
            return false;
        }
    }

    std::optional<Project> read_project_file(platform::Folder const& folder, std::string const& name)
    {
        auto text = folder.read_file(name, record_limit);
        if (!text || !is_valid_utf8(*text))
            return std::nullopt;
        auto project = json::from_text<Project>(*text);
        if (!project)
            return std::nullopt;
        return std::move(*project);
    }

    // One field of a save: the caller's value replaces the stored one only when the caller sent it
    // and, where it says what it had read, changed it from that.
    template<typename T>
    void take_field(T& stored, T const& given, T const* read, bool sent)
    {
        if (sent && (!read || *read != given))
            stored = given;
    }

    bool holds(std::vector<std::string> const& keys, std::string_view key)
    {
        return std::ranges::find(keys, key) != keys.end();
    }

    using UploadAnswers = std::map<std::string, UploadConsent>;

    // The answers of every project, by folder; a missing or unreadable file holds none.
    UploadAnswers read_upload_answers(platform::Folder const& home)
    {
        auto text = home.read_file(std::string(uploads_file), record_limit);
        if (!text)
            return {};
        auto answers = json::from_text<UploadAnswers>(*text);
        return answers ? std::move(*answers) : UploadAnswers {};
    }

    // The folder as the answers are kept by: its real path, so that a link or a "./" names the same
    // project as the folder itself.
    Result<std::string> consent_key(std::string_view folder)
    {
        auto real = platform::real_path(std::filesystem::path(folder));
        if (!real)
            return fail(fmt::format("not a project folder: {} ({})", folder, real.error().text));
        if (!platform::is_folder(*real))
            return fail(fmt::format("not a project folder: {}", folder));
        return real->string();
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
    auto path = projects_folder();
    if (!path)
        return std::nullopt;
    auto folder = platform::Folder::open(*path);
    if (!folder)
        return std::nullopt;
    return read_project_file(*folder, std::string(id) + ".json");
}

Result<void> write_project(Project const& project)
{
    TRY(validate_project_id(project.id));
    auto folder = TRY(open_folder(TRY(projects_folder()), platform::CreateMissing::Yes));
    // Through a temporary file and a rename: a write cut short must leave the old record whole.
    if (auto written = folder.write_atomic(project.id + ".json", json::to_pretty(project)); !written)
        return fail(written.error().text);
    return {};
}

std::vector<Project> load_projects()
{
    std::vector<Project> projects;
    auto path = projects_folder();
    if (!path)
        return projects;
    auto folder = platform::Folder::open(*path);
    if (!folder)
        return projects;
    auto entries = folder->list();
    if (!entries)
        return projects;
    for (auto const& entry : *entries) {
        if (std::filesystem::path(entry.name).extension() != ".json")
            continue;
        if (auto project = read_project_file(*folder, entry.name))
            projects.push_back(std::move(*project));
    }
    std::ranges::stable_sort(projects, std::ranges::greater {}, &Project::updated);
    return projects;
}

Result<platform::FileLock> lock_projects()
{
    // One lock beside the folder for all projects: such changes are rare, and the folder keeps
    // nothing but the projects' own files.
    return platform::lock_beside(TRY(projects_folder()));
}

Result<platform::FileLock> lock_project_file(std::string_view id)
{
    TRY(validate_project_id(id));
    return lock_projects();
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

std::vector<std::string> sent_project_keys(json::Value const& given)
{
    std::vector<std::string> keys;
    constexpr auto declared = json::detail::direct_keys<Project>();
    if (given.is_object()) {
        for (auto const& member : given.as_object())
            if (std::ranges::find(declared, member.key) != declared.end() && !holds(keys, member.key))
                keys.push_back(member.key);
    } else if (given.is_array()) {
        for (std::size_t at = 0; at < std::min(given.as_array().size(), declared.size()); ++at)
            keys.emplace_back(declared[at]);
    }
    return keys;
}

Project merged_project(std::optional<Project> stored, ProjectSave const& save, std::int64_t now)
{
    auto const& given = save.project;
    auto const* read = save.base ? &*save.base : nullptr;
    Project project;
    if (!stored) {
        // A new record starts with no secrets: none was stored through the secret commands.
        project = given;
        project.secret_names.clear();
    } else {
        project = std::move(*stored);
        auto sent = [&](std::string_view key) { return holds(save.sent, key); };
        take_field(project.name, given.name, read ? &read->name : nullptr, sent("name"));
        take_field(project.repo_url, given.repo_url, read ? &read->repo_url : nullptr, sent("repo_url"));
        take_field(project.local_path, given.local_path, read ? &read->local_path : nullptr, sent("local_path"));
        take_field(project.deploy_target, given.deploy_target, read ? &read->deploy_target : nullptr, sent("deploy_target"));
        take_field(project.setup_commands, given.setup_commands, read ? &read->setup_commands : nullptr, sent("setup_commands"));
        // A creation time of 0 is one the caller does not know, never one it sets.
        if (given.created != 0)
            take_field(project.created, given.created, read ? &read->created : nullptr, sent("created"));
    }
    if (project.created == 0)
        project.created = now;
    project.updated = now;
    return project;
}

Result<std::string> save_project(ProjectSave save)
{
    Project project;
    {
        // The record is read again under the lock, and only what this caller changed is changed in
        // it: a save from a copy loaded earlier must not take back another save's fields, nor the
        // secret names added or removed since, which belong to the secret commands alone.
        auto held = TRY(lock_project_file(save.project.id));
        auto stored = read_project(save.project.id);
        project = merged_project(std::move(stored), save, std::int64_t(unix_seconds_now()));
        TRY(write_project(project));
    }
    return json::to_compact(project);
}

Result<UploadConsent> upload_consent(std::string_view folder)
{
    auto key = TRY(consent_key(folder));
    auto home = platform::Folder::open(TRY(platform::ostley_home()));
    if (!home)
        return UploadConsent {};
    auto answers = read_upload_answers(*home);
    auto found = answers.find(key);
    return found == answers.end() ? UploadConsent {} : found->second;
}

Result<UploadConsent> set_upload_consent(std::string_view folder, UploadConsent change)
{
    auto key = TRY(consent_key(folder));
    auto held = TRY(lock_projects());
    auto home = TRY(open_folder(TRY(platform::ostley_home()), platform::CreateMissing::Yes));
    // Read again under the lock: an answer given meanwhile for another project, or for the other
    // question of this one, stays.
    auto answers = read_upload_answers(home);
    auto& answer = answers[key];
    if (change.code)
        answer.code = change.code;
    if (change.docs)
        answer.docs = change.docs;
    auto kept = answer;
    if (auto written = home.write_atomic(std::string(uploads_file), json::to_pretty(answers)); !written)
        return fail(written.error().text);
    return kept;
}

}
