#include "hygiene/legacy_migration.h"

#include "hygiene/copy_move.h"
#include "hygiene/folder_measures.h"
#include "hygiene/worktree_facts.h"
#include "platform/atomic_write.h"
#include "platform/fd_tree.h"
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
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    bool exists_no_follow(fs::path const& path)
    {
        struct stat info { };
        return ::lstat(path.c_str(), &info) == 0;
    }

    std::optional<dev_t> device_of(fs::path const& path)
    {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return info.st_dev;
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
        if (::link(from.c_str(), to.c_str()) == 0)
            return std::nullopt;
        if (errno == EEXIST)
            return fmt::format("{} could not be created: {}", to, platform::system_error_text(EEXIST));
        auto text = platform::read_regular_file(fs::path(from));
        if (!text)
            return fmt::format("its task file could not be read: {}", platform::system_error_text(errno));
        int file = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0)
            return fmt::format("{} could not be created: {}", to, platform::system_error_text(errno));
        bool written
            = ::write(file, text->data(), text->size()) == static_cast<ssize_t>(text->size()) && ::fsync(file) == 0;
        int write_error = errno;
        ::close(file);
        if (!written) {
            ::unlink(to.c_str());
            return fmt::format("its task file could not be written: {}", platform::system_error_text(write_error));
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
    struct stat link { };
    if (::lstat((candidate / ".git").c_str(), &link) != 0 || !S_ISREG(link.st_mode))
        return unregistered("not a git worktree");
    auto common = worktrees::git_capture(item.path, { "rev-parse", "--path-format=absolute", "--git-common-dir" });
    if (!common || fs::path(*common).filename() != ".git" || !fs::path(*common).has_parent_path())
        return unregistered("its project was not found");
    std::error_code error;
    auto repo = fs::canonical(fs::path(*common).parent_path(), error);
    if (error)
        return unregistered("its project was not found");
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
    std::error_code ignored;
    fs::create_directories(fs::path(*item.dest).parent_path(), ignored);

    fs::path old_location = fs::path(item.path).parent_path();
    MoveNote note { item.path, *item.dest, *item.repo, *commit };
    bool has_record = exists_no_follow(fs::path(old_task));
    auto from_device = device_of(fs::path(item.path));
    auto to_device = device_of(fs::path(*item.dest).parent_path());
    bool across = from_device && to_device && *from_device != *to_device;
    note.copying = across;
    write_note(note);
    worktrees::reach_step("legacy-noted");
    auto drop_note = [&] { std::remove(note_path(fs::path(item.path)).c_str()); };
    if (has_record) {
        if (auto trouble = place_record(old_task, new_task)) {
            drop_note();
            return failed(*trouble);
        }
    }
    worktrees::reach_step("legacy-record-placed");
    auto unplace = [&] {
        if (has_record)
            std::remove(new_task.c_str());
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
    if (has_record && ::unlink(old_task.c_str()) != 0)
        return put_back(fmt::format("its old task file could not be removed: {}", platform::system_error_text(errno)));
    worktrees::reach_step("legacy-task-file");
    drop_note();
    item.state = MoveState::Moved;
    item.moved_to = item.dest;
    return item;
}

void finish_interrupted_moves(fs::path const& home)
{
    auto location = legacy_location(home);
    std::error_code error;
    fs::directory_iterator it(location, error);
    std::vector<fs::path> notes;
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.starts_with('.') && name.ends_with(".vemra-moving"))
            notes.push_back(it->path());
    }
    for (auto const& file : notes) {
        auto note = read_note(file);
        if (!note || fs::path(note->path).parent_path() != location) {
            fs::remove(file, error);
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
                std::remove(old_task.c_str());
        } else {
            // The original is whole where it was; what the move had made at the destination goes.
            if (note->copying)
                put_back_copy(*note);
            if (exists_no_follow(fs::path(old_task)) && same_record(old_task, new_task))
                std::remove(new_task.c_str());
        }
        fs::remove(file, error);
    }
}

std::vector<LegacyMoveItem> legacy_items(fs::path const& home, InUseSnapshot const& snapshot)
{
    std::vector<fs::path> candidates;
    std::error_code error;
    fs::directory_iterator it(legacy_location(home), error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        if (it->is_directory(type_error))
            candidates.push_back(it->path());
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
