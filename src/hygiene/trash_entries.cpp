/*
 * Names, moves, restores and purges single trash entries, which are either git worktrees or
 * session files. The time of staging is written into the name of the entry, so a later sweep can
 * tell its age with no other record. Task copies move through git's worktree commands and are
 * checked again before a purge; sessions are plain files that are renamed in and out and end in
 * the recycle bin. Leftovers are rebuilt as `StagedEntry` values from a git listing or a folder
 * listing, and `sweep_may_purge` decides which of them may go.
 */
#include "hygiene/trash_entries.h"

#include "hygiene/copy_move.h"
#include "hygiene/folder_measures.h"
#include "hygiene/pending_trash.h"
#include "hygiene/rule_sets.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/nofollow_fs.h"
#include "platform/recycle_bin.h"
#include "worktrees/removal_guards.h"
#include "worktrees/worktree_list.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace ostley::hygiene {

namespace {

    namespace fs = std::filesystem;

    // The id becomes a file name, so one that `keep_name_chars` would alter is refused rather than
    // cleaned: `a/b` is no id.
    bool is_session_id(std::string_view id) { return !id.empty() && keep_name_chars(id) == id; }

    bool exists_no_follow(fs::path const& path)
    {
        return platform::path_status(path, platform::Links::NoFollow).has_value();
    }

    // A plain file: its own metadata readable, neither a folder nor a link.
    bool is_plain_file(fs::path const& path)
    {
        auto status = platform::path_status(path, platform::Links::NoFollow);
        return status && status->kind != platform::EntryKind::Folder && status->kind != platform::EntryKind::Link;
    }

    // Staging and purging a copy ask only whether it is one of the program's copies and not the
    // project's main checkout.
    Result<void> stage_check(std::string_view repo, std::string_view folder)
    {
        auto checked = check_item({ std::string(repo), std::string(folder) }, {}, CheckKind::Stage, 0);
        if (!checked)
            return fail(checked.error().text());
        return {};
    }

    // Trailing separators go first, so `/w/fix/` gives `fix` and not an empty name. A path of
    // separators alone gives an empty string, which `staged_name` turns into `copy`.
    std::string last_component(std::string_view folder)
    {
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
            folder.remove_suffix(1);
        auto cut = folder.find_last_of("/\\");
        return std::string(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
    }

}

std::string staged_name(std::uint64_t time_ms, std::string_view name)
{
    auto kept = keep_name_chars(name);
    return fmt::format("{}-{}", time_ms, kept.empty() ? "copy" : kept);
}

// Reads the digits before the first dash: `1700-fix-2` gives 1700. A name without a dash, with an
// empty or partly non-numeric prefix, or with a number too large for 64 bits gives nothing.
std::optional<std::uint64_t> staged_time(std::string_view staged_path)
{
    auto name = last_component(staged_path);
    auto dash = name.find('-');
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;
    std::uint64_t time = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + dash, time);
    if (error != std::errc() || end != name.data() + dash)
        return std::nullopt;
    return time;
}

bool ensure_real_folder(fs::path const& path)
{
    (void)platform::make_folders(path);
    // Whether the creation succeeded is not asked; the status taken afterwards decides, and it
    // also turns down a link or a file standing at that path.
    auto status = platform::path_status(path, platform::Links::NoFollow);
    return status && status->kind == platform::EntryKind::Folder;
}

std::string trash_destination(std::string_view repo, std::string_view folder, std::uint64_t time_ms)
{
    return (fs::path(repo) / ".nestrel/trash" / staged_name(time_ms, last_component(folder))).string();
}

Result<StagedEntry> stage_to_trash(std::string_view repo, std::string_view folder, std::uint64_t time_ms)
{
    TRY(stage_check(repo, folder));
    // Reached without following links: a planted `.nestrel` or `trash` link would send the copy
    // (and later its purge) wherever it points.
    if (!platform::open_folder_beneath(repo, ".nestrel/trash", platform::CreateMissing::Yes))
        return fail("the trash staging folder is not a real folder");
    auto destination = trash_destination(repo, folder, time_ms);
    TRY(worktree_move(repo, folder, destination));
    return StagedEntry { EntryForm::TaskCopy, std::string(repo), std::string(folder), destination };
}

Result<void> put_back_staged(StagedEntry const& entry)
{
    if (entry.form == EntryForm::TaskCopy) {
        if (exists_no_follow(fs::path(entry.origin)))
            return fail(fmt::format("{} is in use again, so the copy stays in the trash", entry.origin));
        return worktree_move(entry.repo, entry.staged, entry.origin);
    }
    if (exists_no_follow(fs::path(entry.origin)))
        return fail("a session with that id exists again");
    // Looked at before the rename, so that a link or folder lying at the staged name is not
    // brought into the sessions.
    if (!is_plain_file(fs::path(entry.staged)))
        return fail("the trashed session is gone");
    if (auto moved = platform::rename_path(fs::path(entry.staged), fs::path(entry.origin)); !moved)
        return fail(moved.error().text);
    return {};
}

Result<void> purge_staged(StagedEntry const& entry)
{
    if (entry.form == EntryForm::TaskCopy) {
        TRY(stage_check(entry.repo, entry.staged));
        TRY(worktrees::git_worktree_remove(entry.repo, entry.staged));
        // A leftover found by listing has no origin, hence no task record to look up. With an
        // origin, a record that stays is reported as a failure although the copy itself is gone.
        if (!entry.origin.empty()) {
            if (auto record = remove_task_record(entry.repo, entry.origin); !record)
                return fail(fmt::format("the copy was removed, but not its task record: {}", record.error().message));
        }
        return {};
    }
    fs::path staged(entry.staged);
    fs::path origin(entry.origin);
    if (!is_plain_file(staged))
        return fail("not a staged session");
    // Straight from the trash into the recycle bin, recorded as deleted from its own folder, so that
    // restoring it puts it where it belongs; it never lies at its origin on the way, where a kill
    // would leave it as a live session nobody asked for. A purge that fails leaves it in the trash,
    // where the next sweep finds it again.
    if (exists_no_follow(origin))
        return platform::move_to_recycle_bin(staged);
    return platform::move_to_recycle_bin_as(staged, origin);
}

std::vector<StagedEntry> trash_leftovers(std::string_view repo, std::string_view porcelain)
{
    std::vector<StagedEntry> leftovers;
    for (auto line : worktrees::output_lines(porcelain)) {
        // `worktree ` is nine characters long, so the rest of the line is the path. Git's listing
        // tells where the copy lies now but not where it came from, so `origin` stays empty.
        if (line.starts_with("worktree ") && worktrees::in_trash_folder(line.substr(9)))
            leftovers.push_back(StagedEntry { EntryForm::TaskCopy, std::string(repo), {}, std::string(line.substr(9)) });
    }
    return leftovers;
}

std::optional<std::pair<fs::path, fs::path>> session_trash_dirs()
{
    auto home = platform::home_folder();
    if (!home)
        return std::nullopt;
    return std::pair { *home / ".nestrel/agent/sessions", *home / ".nestrel/ostley/trash/sessions" };
}

std::optional<StagedEntry> stage_session_into_trash(fs::path const& sessions, fs::path const& trash, std::string_view id, std::uint64_t time_ms)
{
    if (!is_session_id(id))
        return std::nullopt;
    auto file = sessions / fmt::format("{}.json", id);
    if (!is_plain_file(file) || !ensure_real_folder(trash))
        return std::nullopt;
    auto staged = trash / fmt::format("{}.json", staged_name(time_ms, id));
    if (!platform::rename_path(file, staged))
        return std::nullopt;
    return StagedEntry { EntryForm::Session, {}, file.string(), staged.string() };
}

std::optional<StagedEntry> parse_trashed_session(fs::path const& sessions, fs::path const& entry)
{
    auto name = entry.filename().string();
    if (!name.ends_with(".json"))
        return std::nullopt;
    std::string_view stem(name.data(), name.size() - 5);
    // The id may itself contain dashes, so the longest remainder is tried first: `1700-ab-c.json`
    // gives `ab-c`. A remainder with a character no id may have is passed over: `1700-x.y-z.json`
    // fails on `x.y-z` and gives `z`.
    for (auto dash = stem.find('-'); dash != std::string_view::npos; dash = stem.find('-', dash + 1)) {
        auto id = stem.substr(dash + 1);
        if (is_session_id(id))
            return StagedEntry { EntryForm::Session, {}, (sessions / fmt::format("{}.json", id)).string(), entry.string() };
    }
    return std::nullopt;
}

std::vector<StagedEntry> trashed_sessions(fs::path const& sessions, fs::path const& trash)
{
    std::vector<StagedEntry> found;
    auto folder = platform::Folder::open(trash);
    if (!folder)
        return found;
    for (auto const& entry : folder->list().value_or(std::vector<platform::FolderEntry> {})) {
        if (entry.kind != platform::EntryKind::File)
            continue;
        if (auto session = parse_trashed_session(sessions, trash / entry.name))
            found.push_back(std::move(*session));
    }
    return found;
}

bool sweep_may_purge(StagedEntry const& entry, std::uint64_t now_ms, PendingTrash const& pending)
{
    // A held copy stays however old its name says it is, which covers a reservation whose move is
    // still under way.
    if (entry.form == EntryForm::TaskCopy && pending.holds_copy_at(entry.staged))
        return false;
    auto staged_at = staged_time(entry.staged);
    // An entry staged at 5000 may go once the clock reaches 5000 + `undo_window_ms`, that moment
    // included. A name with no readable time has no window to wait for and may go at once.
    return !staged_at || *staged_at + undo_window_ms <= now_ms;
}

}
