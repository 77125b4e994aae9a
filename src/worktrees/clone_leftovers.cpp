/*
 * Keeps a JSON note on disk for a running clone, so that its folder can be recognised and deleted
 * if the process dies. The note is written before the clone starts, under the hex suffix of the
 * folder's name, and dropped when the clone ends. The removal pass reads the notes back, skips
 * those whose process still lives, and deletes the folder before its note.
 */
#include "worktrees/clone_leftovers.h"

#include "json/value.h"
#include "platform/fd_tree.h"
#include "platform/process_notes.h"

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
        // The mark must leave a leading dot and at least one more character before it:
        // ".a.clone-0123abcd" has it at 2 and passes, "..clone-0123abcd" has it at 1 and does not.
        // Searching from the end allows a name that itself contains the mark.
        if (!name.starts_with('.') || at == std::string_view::npos || at < 2)
            return std::nullopt;
        auto hex = name.substr(at + clone_mark.size());
        if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            return std::nullopt;
        return std::string(hex);
    }

    constexpr std::string_view notes_folder = ".nestrel/ostley/clones";

    struct CloneNote {
        fs::path folder;
        platform::ProcessId owner;
    };

    std::optional<CloneNote> clone_note(json::Value const& note)
    {
        auto const* folder = note.find("folder");
        auto owner = platform::noted_process(note, "pid", "start");
        // A note lacking its folder or a readable process is skipped by the removal pass, so
        // nothing is deleted on its word.
        if (!folder || !folder->is_string() || !owner)
            return std::nullopt;
        return CloneNote { fs::path(folder->as_string()), *owner };
    }

}

Result<void> note_clone_in_progress(fs::path const& fresh)
{
    auto suffix = clone_suffix(fresh.filename().string());
    auto notes = platform::ProcessNotes::open(notes_folder, platform::CreateMissing::Yes);
    auto own = platform::this_process_noted();
    if (!suffix || !notes || !own)
        return fail(fmt::format("could not note the clone into {} in Vemra's folder", fresh.string()));
    auto note = json::Value::object();
    note.set("folder", fresh.string());
    platform::note_process(note, "pid", "start", *own);
    return notes->write(*suffix + ".json", note);
}

void forget_clone_in_progress(fs::path const& fresh)
{
    auto suffix = clone_suffix(fresh.filename().string());
    auto notes = platform::ProcessNotes::open(notes_folder, platform::CreateMissing::No);
    if (suffix && notes)
        notes->remove(*suffix + ".json");
}

std::size_t remove_clone_leftovers(std::optional<fs::path> const& parent)
{
    // Without a notes folder no clone was noted, so there is nothing to remove and no reason to
    // create it.
    auto notes = platform::ProcessNotes::open(notes_folder, platform::CreateMissing::No);
    if (!notes)
        return 0;
    std::size_t removed = 0;
    for (auto const& [name, value] : notes->read_all()) {
        auto note = clone_note(value);
        // A note is the clone's only when its file name is the suffix of the folder it names.
        if (!note || clone_suffix(note->folder.filename().string()).value_or("") + ".json" != name)
            continue;
        // A living owner may still be writing into the folder. The parent is compared as a path,
        // without resolving links.
        if ((parent && note->folder.parent_path() != *parent) || platform::process_lives(note->owner))
            continue;
        auto gone = platform::remove_tree_beneath(note->folder.parent_path().string(), note->folder.filename().string());
        if (!gone) {
            std::fprintf(stderr, "ostley: could not remove the unfinished clone %s: %s\n", note->folder.c_str(),
                gone.error().message.c_str());
            // The note stays, so a later pass tries this folder again.
            continue;
        }
        ++removed;
        // The note goes last: if it went first, a kill in between would leave a folder that no
        // later pass recognises.
        notes->remove(name);
    }
    return removed;
}

}
