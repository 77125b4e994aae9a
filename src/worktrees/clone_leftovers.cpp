#include "worktrees/clone_leftovers.h"

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/atomic_write.h"
#include "platform/fd_tree.h"
#include "platform/folder_entries.h"
#include "platform/known_folders.h"
#include "platform/nofollow_fs.h"
#include "platform/process.h"
#include "platform/regular_files.h"
#include "platform/this_process.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace ostley::worktrees {

namespace fs = std::filesystem;

namespace {

    constexpr std::string_view clone_mark = ".clone-";

    // The hex suffix of a fresh clone folder's name, `.<name>.clone-<8 hex digits>`.
    std::optional<std::string> clone_suffix(std::string_view name)
    {
        auto at = name.rfind(clone_mark);
        if (!name.starts_with('.') || at == std::string_view::npos || at < 2)
            return std::nullopt;
        auto hex = name.substr(at + clone_mark.size());
        if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            return std::nullopt;
        return std::string(hex);
    }

    std::optional<fs::path> notes_folder(platform::CreateMissing create)
    {
        // Reached from the home folder down without following links; made as needed.
        auto home = platform::home_folder();
        if (!home)
            return std::nullopt;
        if (!platform::open_folder_beneath(home->string(), ".nestrel/ostley/clones", create))
            return std::nullopt;
        return *home / ".nestrel/ostley/clones";
    }

    struct CloneNote {
        fs::path folder;
        platform::ProcessId owner;
    };

    std::optional<CloneNote> read_note(fs::path const& file)
    {
        auto text = platform::read_regular_file(file);
        if (!text)
            return std::nullopt;
        auto note = json::parse(*text);
        if (!note || !note->is_object())
            return std::nullopt;
        auto const* folder = note->find("folder");
        auto const* pid = note->find("pid");
        auto const* start = note->find("start");
        if (!folder || !folder->is_string() || !pid || pid->kind() != json::Kind::PosInt || !start
            || start->kind() != json::Kind::PosInt)
            return std::nullopt;
        return CloneNote { fs::path(folder->as_string()), platform::ProcessId { int(pid->as_u64()), start->as_u64() } };
    }

    bool owner_lives(platform::ProcessId const& owner)
    {
        auto start = platform::process_start_time(owner.pid);
        return start && start == owner.start_time;
    }

}

Result<void> note_clone_in_progress(fs::path const& fresh)
{
    auto suffix = clone_suffix(fresh.filename().string());
    auto folder = notes_folder(platform::CreateMissing::Yes);
    auto start = platform::process_start_time(platform::this_process_id());
    if (!suffix || !folder || !start)
        return fail(fmt::format("could not note the clone into {} in Vemra's folder", fresh.string()));
    auto note = json::Value::object();
    note.set("folder", fresh.string());
    note.set("pid", std::uint64_t(platform::this_process_id()));
    note.set("start", *start);
    return write_atomic(*folder / (*suffix + ".json"), json::write_compact(note));
}

void forget_clone_in_progress(fs::path const& fresh)
{
    auto suffix = clone_suffix(fresh.filename().string());
    auto folder = notes_folder(platform::CreateMissing::No);
    if (suffix && folder)
        (void)platform::remove_file_beneath(folder->string(), *suffix + ".json");
}

std::size_t remove_clone_leftovers(std::optional<fs::path> const& parent)
{
    auto folder = notes_folder(platform::CreateMissing::No);
    if (!folder)
        return 0;
    auto handle = platform::open_folder_path(folder->string());
    if (!handle)
        return 0;
    auto entries = platform::read_folder_entries(handle->get());
    if (!entries)
        return 0;
    std::size_t removed = 0;
    for (auto const& entry : *entries) {
        if (!entry.name.ends_with(".json"))
            continue;
        auto note = read_note(*folder / entry.name);
        // A note is the clone's only when its file name is the suffix of the folder it names.
        if (!note || clone_suffix(note->folder.filename().string()).value_or("") + ".json" != entry.name)
            continue;
        if ((parent && note->folder.parent_path() != *parent) || owner_lives(note->owner))
            continue;
        auto gone = platform::remove_tree_beneath(note->folder.parent_path().string(), note->folder.filename().string());
        if (!gone) {
            std::fprintf(stderr, "ostley: could not remove the unfinished clone %s: %s\n", note->folder.c_str(),
                gone.error().message.c_str());
            continue;
        }
        ++removed;
        (void)platform::remove_file_beneath(folder->string(), entry.name);
    }
    return removed;
}

}
