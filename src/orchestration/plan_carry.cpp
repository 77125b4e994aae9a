/*
 * Carries plan files from a worktree's plans folder to the one at the top of the project's
 * repository. The names are listed once, then each file is handled alone: created when the
 * destination lacks it, or swapped in through a temporary file when it is a newer version of the
 * same plan. Failures are swallowed at each step, so one bad file does not stop the rest.
 */
#include "orchestration/plan_read.h"

#include "base/utf8.h"
#include "platform/folder.h"
#include "platform/root_reads.h"
#include "platform/this_process.h"
#include "json/reader.h"

#include <filesystem>

#include <fmt/format.h>

namespace ostley::orchestration {

namespace {

    // The plan file names of a plans folder, in listing order, at most the carry limit.
    std::vector<std::string> plan_names(platform::Folder const& folder)
    {
        std::vector<std::string> names;
        for (auto const& entry : folder.list().value_or(std::vector<platform::FolderEntry> {})) {
            std::string_view name(entry.name);
            if (!name.ends_with(".json") || !is_utf8(name))
                continue;
            // The five characters cut off are ".json", so "abc.json" is judged as "abc". Rejected
            // names do not count towards the limit.
            if (!is_safe_name(name.substr(0, name.size() - 5)))
                continue;
            names.emplace_back(name);
            if (names.size() == plan_carry_limit)
                break;
        }
        return names;
    }

    // Creates `name` in the folder only when nothing is there, and writes the text into it.
    bool create_new(platform::Folder const& folder, std::string const& name, std::string_view text)
    {
        auto file = folder.create_file(name);
        if (!file)
            return false;
        // A file that could not be written in full is removed again. Left in place, broken JSON
        // would yield no stamp, and no later carry could replace it.
        if (platform::write_all(*file, text))
            return true;
        (void)folder.remove_file(name);
        return false;
    }

    struct PlanStamp {
        std::string id;
        std::string updated_at;
    };

    std::optional<PlanStamp> plan_stamp(std::string_view text)
    {
        auto value = json::parse(text);
        if (!value)
            return std::nullopt;
        auto const* id = value->find("id");
        auto const* updated = value->find("updated_at");
        if (!id || !id->is_string() || !updated || !updated->is_string())
            return std::nullopt;
        return PlanStamp { id->as_string(), updated->as_string() };
    }

    // Whether the source's plan is a newer version of the destination's.
    bool supersedes(std::string_view source, std::string_view destination)
    {
        auto from = plan_stamp(source);
        auto to = plan_stamp(destination);
        // The times are compared as text, so they order correctly only in one fixed-width form:
        // "10:00" sorts before "9:30". Equal times keep the destination's copy.
        return from && to && from->id == to->id && from->updated_at > to->updated_at;
    }

    void carry_plan(std::string const& source_root, std::string const& destination_root,
        platform::Folder const& destination, std::string const& name)
    {
        auto source = platform::read_file_in_root(source_root, { ".nestrel", "plans", name });
        if (!source || !*source)
            return;
        auto status = destination.status(name);
        // A status that fails for another reason than absence also ends up here; that does no
        // harm, as the create cannot overwrite.
        if (!status) {
            create_new(destination, name, **source);
            return;
        }
        if (status->kind == platform::EntryKind::Folder || status->kind == platform::EntryKind::Link)
            return;
        auto kept = platform::read_file_in_root(destination_root, { ".nestrel", "plans", name });
        if (!kept || !*kept || !supersedes(**source, **kept))
            return;
        // A reader sees the old record or the new one, never half of it.
        auto temporary = fmt::format(".{}.{}.keep", name, platform::this_process_id());
        // The name, such as ".abc.json.4711.keep", does not end in ".json", so a leftover is not
        // listed as a plan. The process id keeps two processes from sharing one temporary file.
        if (!create_new(destination, temporary, **source))
            return;
        if (!destination.rename(temporary, destination, name, platform::Replace::Yes))
            (void)destination.remove_file(temporary);
    }

}

void read_task_plans(std::string_view worktree, std::string_view project)
{
    auto canonical = platform::real_path(std::filesystem::path(worktree));
    if (!canonical)
        return;
    auto source_root = canonical->string();
    auto destination_root = plan_root(project);
    if (!destination_root)
        return;
    auto source_plans = platform::Folder::open_beneath(source_root, ".nestrel/plans");
    if (!source_plans)
        return;
    auto names = plan_names(*source_plans);
    // Leaves before the destination folder would be created for nothing.
    if (names.empty())
        return;
    auto destination = platform::Folder::open_beneath(*destination_root, ".nestrel/plans", platform::CreateMissing::Yes);
    if (!destination)
        return;
    // The "*" pattern makes git ignore the whole folder, this file included. One that already
    // exists is kept, and a failure here does not stop the plans.
    create_new(*destination, ".gitignore", "*\n");
    for (auto const& name : names)
        carry_plan(source_root, *destination_root, *destination, name);
}

}
