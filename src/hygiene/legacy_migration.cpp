#include "hygiene/legacy_migration.h"

#include "hygiene/copy_move.h"
#include "hygiene/folder_measures.h"
#include "hygiene/worktree_facts.h"
#include "platform/atomic_write.h"
#include "platform/fd_tree.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/regular_files.h"
#include "platform/system_error.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"
#include "worktrees/repo_checks.h"
#include "worktrees/step_hook.h"
#include "worktrees/worktree_list.h"
#include "worktrees/worktree_records.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <cerrno>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    bool exists_no_follow(fs::path const& path)
    {
        return platform::path_status(path, platform::Links::NoFollow).has_value();
    }

    std::optional<dev_t> device_of(fs::path const& path)
    {
        auto status = platform::path_status(path);
        if (!status)
            return std::nullopt;
        return status->device;
    }

    std::string text_of(fs::path const& path)
    {
        return tools::decode_utf8_lossy(path.string());
    }

    // The note of a move in progress, a hidden file beside the old location's folders.
    struct MoveNote {
        std::string path;
        std::string dest;
        std::string repo;
        std::string commit;
        bool copying { false }; // across file systems
        bool switched { false }; // the copy is complete, compared and registered
    };

    fs::path note_path(fs::path const& candidate)
    {
        return candidate.parent_path() / fmt::format(".{}.vemra-moving", candidate.filename().string());
    }

    void write_note(MoveNote const& note)
    {
        auto value = json::Value::object();
        value.set("path", note.path);
        value.set("dest", note.dest);
        value.set("repo", note.repo);
        value.set("commit", note.commit);
        value.set("copying", note.copying);
        value.set("switched", note.switched);
        (void)write_atomic(note_path(fs::path(note.path)), json::write_compact(value));
    }

    std::optional<MoveNote> read_note(fs::path const& file)
    {
        auto text = platform::read_regular_file(file);
        if (!text)
            return std::nullopt;
        auto value = json::parse(*text);
        if (!value || !value->is_object())
            return std::nullopt;
        auto string = [&](std::string_view key) {
            return std::string(value->find(key) ? value->find(key)->string_or("") : "");
        };
        auto flag = [&](std::string_view key) { return value->find(key) && value->find(key)->bool_or(false); };
        return MoveNote { string("path"), string("dest"), string("repo"), string("commit"), flag("copying"),
            flag("switched") };
    }

    bool registered_at(std::string const& repo, std::string const& folder)
    {
        auto entries = worktree_list(repo);
        return std::ranges::any_of(
            entries, [&](WorktreeEntry const& entry) { return same_folder_both_ways(entry.path, folder); });
    }

    // The task record is put beside the destination before the copy moves and taken from beside the
    // old place only after, so the copy is never without it: a second name for the same file within
    // one file system, or a new file made exclusively (written and flushed) across file systems.
    std::optional<std::string> place_record(std::string const& from, std::string const& to)
    {
        auto linked = platform::link_path(fs::path(from), fs::path(to));
        if (linked)
            return std::nullopt;
        if (linked.error().failure == platform::FileFailure::Exists)
            return fmt::format("{} could not be created: {}", to, linked.error().text);
        auto text = platform::read_regular_file(fs::path(from));
        if (!text)
            return fmt::format("its task file could not be read: {}", platform::system_error_text(errno));
        fs::path target(to);
        auto folder = platform::Folder::open(target.parent_path());
        auto file = folder ? folder->create_file(target.filename().string(), 0644) : std::unexpected(folder.error());
        if (!file)
            return fmt::format("{} could not be created: {}", to, file.error().text);
        auto written = platform::write_all(*file, *text);
        if (written)
            written = platform::sync_file(*file);
        file->reset();
        if (!written) {
            (void)folder->remove_file(target.filename().string());
            return fmt::format("its task file could not be written: {}", written.error().text);
        }
        return std::nullopt;
    }

    // Whether `copy` holds the same record as `original` (the placed one, not another task's).
    bool same_record(std::string const& original, std::string const& copy)
    {
        auto a = platform::read_regular_file(fs::path(original));
        auto b = platform::read_regular_file(fs::path(copy));
        return a && b && *a == *b;
    }

    // Across file systems: copy, compare, switch git's registration to the copy, then drop the
    // original.
    Result<void> copy_across(MoveNote note, fs::path const& old_location)
    {
        note.copying = true;
        write_note(note);
        TRY(platform::copy_tree(fs::path(note.path), fs::path(note.dest)));
        TRY(platform::compare_trees(fs::path(note.path), fs::path(note.dest)));
        worktrees::reach_step("legacy-copied");
        TRY(worktrees::git_capture(note.repo, { "worktree", "repair", "--end-of-options", note.dest }));
        note.switched = true;
        write_note(note);
        worktrees::reach_step("legacy-switched");
        return remove_below(old_location, fs::path(note.path));
    }

    void put_back_copy(MoveNote const& note)
    {
        if (exists_no_follow(fs::path(note.path)))
            (void)worktrees::git_capture(note.repo, { "worktree", "repair", "--end-of-options", note.path });
        auto relative = relative_below(fs::path(note.repo), fs::path(note.dest));
        if (relative)
            (void)platform::remove_tree_beneath(note.repo, *relative);
    }

}

fs::path legacy_location(fs::path const& home)
{
    return home / ".nestrel/ostley/worktrees";
}

LegacyMoveItem examine_legacy_copy(fs::path const& candidate, InUseSnapshot const& snapshot)
{
    LegacyMoveItem item;
    item.path = text_of(candidate);
    auto unregistered = [&](std::string detail) {
        item.state = MoveState::Unregistered;
        item.detail = std::move(detail);
        return item;
    };
    if (auto link = platform::path_status(candidate / ".git", platform::Links::NoFollow);
        !link || link->kind != platform::EntryKind::File)
        return unregistered("not a git worktree");
    auto common = worktrees::git_capture(item.path, { "rev-parse", "--path-format=absolute", "--git-common-dir" });
    if (!common || fs::path(*common).filename() != ".git" || !fs::path(*common).has_parent_path())
        return unregistered("its project was not found");
    auto resolved = platform::real_path(fs::path(*common).parent_path());
    if (!resolved)
        return unregistered("its project was not found");
    auto const& repo = *resolved;
    auto repo_text = text_of(repo);
    auto entries = worktree_list(repo_text);
    auto entry = std::ranges::find_if(
        entries, [&](WorktreeEntry const& e) { return same_folder_both_ways(e.path, item.path); });
    if (entry == entries.end())
        return unregistered("not registered with its project");

    item.repo = repo_text;
    item.branch = entry->branch;
    item.dest = text_of(repo / ".nestrel/worktrees" / candidate.filename());
    auto in_use = [&](std::vector<std::string> const& folders) {
        return std::ranges::any_of(folders, [&](std::string const& folder) { return path_within(folder, item.path); });
    };
    if (in_use(snapshot.live) || in_use(snapshot.open)) {
        item.state = MoveState::Live;
        item.detail = "a task is using it";
        return item;
    }
    auto status = worktrees::git_capture(item.path, { "status", "--porcelain", "--ignored=no" });
    if (!status) {
        item.state = MoveState::Dirty;
        item.detail = "its status could not be read";
        return item;
    }
    auto changed
        = std::ranges::count_if(worktrees::output_lines(*status), [](std::string_view line) { return !line.empty(); });
    if (changed > 0) {
        item.state = MoveState::Dirty;
        item.detail = fmt::format("{} uncommitted file{}", changed, changed == 1 ? "" : "s");
        return item;
    }
    for (auto const& taken : { *item.dest, worktrees::task_meta_path(*item.dest) }) {
        if (exists_no_follow(fs::path(taken))) {
            item.state = MoveState::Conflict;
            item.detail = taken + " already exists";
            return item;
        }
    }
    item.state = MoveState::Movable;
    return item;
}

LegacyMoveItem move_legacy_copy(LegacyMoveItem item)
{
    auto failed = [&](std::string detail) {
        item.state = MoveState::Failed;
        item.detail = std::move(detail);
        return item;
    };
    if (!item.repo || !item.dest)
        return failed("no destination");
    auto commit = worktrees::git_capture(item.path, { "rev-parse", "HEAD" });
    if (!commit)
        return failed("its commit could not be read");
    auto old_task = worktrees::task_meta_path(item.path);
    auto new_task = worktrees::task_meta_path(*item.dest);
    if (exists_no_follow(fs::path(new_task)))
        return failed(new_task + " already exists");
    worktrees::exclude_nestrel_dir(*item.repo);
    (void)platform::make_folders(fs::path(*item.dest).parent_path());

    fs::path old_location = fs::path(item.path).parent_path();
    MoveNote note { item.path, *item.dest, *item.repo, *commit };
    bool has_record = exists_no_follow(fs::path(old_task));
    auto from_device = device_of(fs::path(item.path));
    auto to_device = device_of(fs::path(*item.dest).parent_path());
    bool across = from_device && to_device && *from_device != *to_device;
    note.copying = across;
    write_note(note);
    worktrees::reach_step("legacy-noted");
    auto drop_note = [&] { (void)platform::remove_path(note_path(fs::path(item.path))); };
    if (has_record) {
        if (auto trouble = place_record(old_task, new_task)) {
            drop_note();
            return failed(*trouble);
        }
    }
    worktrees::reach_step("legacy-record-placed");
    auto unplace = [&] {
        if (has_record)
            (void)platform::remove_path(new_task);
    };
    if (across) {
        if (auto copied = copy_across(note, old_location); !copied) {
            put_back_copy(note);
            unplace();
            drop_note();
            return failed(copied.error().message);
        }
    } else if (auto moved = worktree_move(*item.repo, item.path, *item.dest); !moved) {
        unplace();
        drop_note();
        return failed(moved.error().message);
    }
    worktrees::reach_step("legacy-moved");

    auto head = worktrees::git_capture(*item.dest, { "rev-parse", "HEAD" });
    bool valid
        = registered_at(*item.repo, *item.dest) && !exists_no_follow(fs::path(item.path)) && head && *head == *commit;
    auto put_back = [&](std::string detail) {
        bool back = across ? false : bool(worktree_move(*item.repo, *item.dest, item.path));
        if (back)
            unplace();
        drop_note();
        return failed(detail + (back ? "; put back" : " (could not be put back)"));
    };
    if (!valid)
        return put_back("the move could not be validated");
    if (has_record) {
        auto removed = platform::remove_path(old_task);
        if (!removed || !*removed)
            return put_back(fmt::format("its old task file could not be removed: {}",
                removed ? platform::system_error_text(ENOENT) : removed.error().text));
    }
    worktrees::reach_step("legacy-task-file");
    drop_note();
    item.state = MoveState::Moved;
    item.moved_to = item.dest;
    return item;
}

void finish_interrupted_moves(fs::path const& home)
{
    auto location = legacy_location(home);
    std::vector<fs::path> notes;
    auto folder = platform::Folder::open(location);
    if (auto entries = folder ? folder->list() : std::unexpected(folder.error())) {
        for (auto const& entry : *entries) {
            if (entry.name.starts_with('.') && entry.name.ends_with(".vemra-moving"))
                notes.push_back(location / entry.name);
        }
    }
    for (auto const& file : notes) {
        auto note = read_note(file);
        if (!note || fs::path(note->path).parent_path() != location) {
            (void)platform::remove_path(file);
            continue;
        }
        bool at_old = exists_no_follow(fs::path(note->path));
        bool at_new = exists_no_follow(fs::path(note->dest));
        auto old_task = worktrees::task_meta_path(note->path);
        auto new_task = worktrees::task_meta_path(note->dest);
        bool moved = note->copying ? note->switched : (!at_old && at_new);
        if (moved) {
            if (note->copying && at_old)
                (void)remove_below(location, fs::path(note->path));
            else if (!note->copying)
                // The rename happened; git may not have written its registration anew.
                (void)worktrees::git_capture(note->repo, { "worktree", "repair", "--end-of-options", note->dest });
            if (exists_no_follow(fs::path(old_task)) && !exists_no_follow(fs::path(new_task)))
                (void)place_record(old_task, new_task);
            if (exists_no_follow(fs::path(new_task)) && same_record(old_task, new_task))
                (void)platform::remove_path(old_task);
        } else {
            // The original is whole where it was; what the move had made at the destination goes.
            if (note->copying)
                put_back_copy(*note);
            if (exists_no_follow(fs::path(old_task)) && same_record(old_task, new_task))
                (void)platform::remove_path(new_task);
        }
        (void)platform::remove_path(file);
    }
}

std::vector<LegacyMoveItem> legacy_items(fs::path const& home, InUseSnapshot const& snapshot)
{
    std::vector<fs::path> candidates;
    auto location = legacy_location(home);
    auto folder = platform::Folder::open(location);
    if (auto entries = folder ? folder->list() : std::unexpected(folder.error())) {
        for (auto const& entry : *entries) {
            // A link to a folder is looked at as the folder, as the listing always did.
            if (entry.kind == platform::EntryKind::Folder
                || (entry.kind == platform::EntryKind::Link && platform::is_folder(location / entry.name)))
                candidates.push_back(location / entry.name);
        }
    }
    std::ranges::sort(candidates);
    std::vector<LegacyMoveItem> items;
    for (auto const& candidate : candidates)
        items.push_back(examine_legacy_copy(candidate, snapshot));
    return items;
}

std::vector<LegacyMoveItem> hygiene_legacy_preview(tasks::LiveTasks const& live, shell::Windows& windows)
{
    auto home = platform::home_folder();
    if (!home)
        return {};
    return legacy_items(*home, in_use_snapshot(live, windows));
}

std::vector<LegacyMoveItem> hygiene_legacy_migrate(tasks::LiveTasks const& live, shell::Windows& windows, std::vector<std::string> const& paths)
{
    auto home = platform::home_folder();
    if (!home)
        return {};
    auto snapshot = in_use_snapshot(live, windows);
    finish_interrupted_moves(*home);
    auto items = legacy_items(*home, snapshot);
    for (auto& item : items) {
        if (item.state == MoveState::Movable && std::ranges::find(paths, item.path) != paths.end())
            item = move_legacy_copy(std::move(item));
    }
    return items;
}

}
