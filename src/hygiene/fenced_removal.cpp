#include "hygiene/fenced_removal.h"

#include "hygiene/archive_refs.h"
#include "hygiene/copy_move.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/journal.h"
#include "hygiene/lock.h"
#include "json/value.h"
#include "platform/fd_tree.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/regular_files.h"
#include "platform/process_cwds.h"
#include "worktrees/git_runner.h"
#include "worktrees/removal_guards.h"
#include "worktrees/step_hook.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    // The note of a fenced removal in progress, written before the copy moves aside: a run killed
    // after the move leaves it for the next run, which finishes the removal or moves the copy back.
    // `removing` is set once the removal itself began, after which only finishing it makes sense.
    struct Fence {
        std::string folder;
        std::string aside;
        std::string ref;
        bool removing { false };
    };

    Journal fence_journal(std::string_view repo)
    {
        return Journal(repo, "hygiene.fencing");
    }

    Result<void> note_fence(std::string_view repo, Fence const& fence)
    {
        auto note = json::Value::object();
        note.set("aside", fence.aside);
        note.set("folder", fence.folder);
        note.set("ref", fence.ref);
        note.set("removing", fence.removing);
        return fence_journal(repo).write(note);
    }

    void clear_fence(std::string_view repo)
    {
        fence_journal(repo).clear();
    }

    std::optional<Fence> read_fence(std::string_view repo)
    {
        auto note = fence_journal(repo).read();
        if (!note)
            return std::nullopt;
        Fence fence { journal_text(*note, "folder"), journal_text(*note, "aside"), journal_text(*note, "ref"), false };
        if (auto const* removing = note->find("removing"))
            fence.removing = removing->bool_or(false);
        // Only a note of this program's own making is acted on: the aside name of its folder.
        if (fence.folder.empty() || fence.aside != aside_folder(fence.folder))
            return std::nullopt;
        return fence;
    }

    bool exists_no_follow(std::string const& path)
    {
        return platform::path_status(path, platform::Links::NoFollow).has_value();
    }

    Result<void> remove_task_record_after(std::string_view repo, std::string_view folder)
    {
        if (auto removed = remove_task_record(repo, folder); !removed)
            return fail(fmt::format("the copy was removed, but not its task record: {}", removed.error().message));
        return {};
    }

    // Removes the aside folder as a whole; git refuses one whose `.git` link already went, which
    // then goes like any other folder of the project, its registration pruned after it.
    Result<void> remove_aside(std::string_view repo, std::string const& aside)
    {
        auto removed = worktrees::git_worktree_remove(repo, aside);
        if (removed || !exists_no_follow(aside))
            return {};
        auto project = fs::path(repo);
        auto inside = fs::path(aside).lexically_relative(project);
        if (inside.empty() || *inside.begin() == "..")
            return removed;
        TRY(platform::remove_tree_beneath(project.string(), inside.string()));
        (void)worktrees::git_capture(repo, { "worktree", "prune" });
        return {};
    }

}

bool is_aside_folder(std::string_view folder)
{
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    return folder.ends_with(".vemra-removing");
}

std::optional<RemoveOutcome> settle_interrupted_fence(std::string_view repo)
{
    auto fence = read_fence(repo);
    if (!fence) {
        clear_fence(repo);
        return std::nullopt;
    }
    if (!exists_no_follow(fence->aside)) {
        // Killed before the move (the copy is where it was, untouched), or after the removal went
        // through, when only its task record may be left.
        if (exists_no_follow(fence->folder)) {
            clear_fence(repo);
            return std::nullopt;
        }
        auto record = remove_task_record_after(repo, fence->folder);
        clear_fence(repo);
        return RemoveOutcome { fence->folder, bool(record), {}, record ? std::nullopt : std::optional(record.error().message) };
    }
    bool finish = fence->removing;
    if (!finish) {
        auto canonical_aside = platform::real_path(fs::path(fence->aside));
        bool in_use = !canonical_aside || platform::process_cwd_within(*canonical_aside) != platform::CwdAnswer::None;
        finish = !in_use && archived_tree_matches(fence->aside, fence->ref);
    }
    if (finish) {
        fence->removing = true;
        (void)note_fence(repo, *fence);
        if (auto removed = remove_aside(repo, fence->aside); !removed)
            return RemoveOutcome { fence->folder, false, {},
                fmt::format("its removal was cut short and could not be finished; it is kept at {} ({})", fence->aside,
                    removed.error().message) };
        auto record = remove_task_record_after(repo, fence->folder);
        clear_fence(repo);
        return RemoveOutcome { fence->folder, bool(record), {}, record ? std::nullopt : std::optional(record.error().message) };
    }
    if (exists_no_follow(fence->folder))
        return RemoveOutcome { fence->folder, false, {},
            fmt::format("its removal was cut short, and a folder took its place meanwhile; it is kept at {}", fence->aside) };
    if (auto back = worktree_move(repo, fence->aside, fence->folder); !back)
        return RemoveOutcome { fence->folder, false, {},
            fmt::format("its removal was cut short; it is kept at {} ({})", fence->aside, back.error().message) };
    clear_fence(repo);
    return std::nullopt;
}

InUseSnapshot proof_context(InUseSnapshot const& snapshot, YesItem const& item)
{
    InUseSnapshot context;
    context.live = snapshot.live;
    context.open = snapshot.open;
    context.archived = { { item.path, item.ref_name } };
    context.confirmed = { item.path };
    return context;
}

std::string aside_folder(std::string_view folder)
{
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    return fmt::format("{}.vemra-removing", folder);
}

Result<void> fenced_remove(CheckedItem const& checked, std::string_view ref_name)
{
    if (checked.kind != CheckKind::RemoveArchived)
        return fail("a fenced removal needs an archive-then-ask proof");
    auto const& repo = checked.target.repo;
    auto const& folder = checked.target.worktree;
    auto aside = aside_folder(folder);
    Fence fence { folder, aside, std::string(ref_name), false };
    // Without its note nothing moves: a kill after the move would leave the copy under a name that
    // nothing brings back.
    TRY(note_fence(repo, fence));
    worktrees::reach_step("fence-noted");
    if (auto moved = worktree_move(repo, folder, aside); !moved) {
        clear_fence(repo);
        return moved;
    }
    worktrees::reach_step("fence-moved");
    // A process that started inside the folder after the re-check moved aside with it.
    auto canonical_aside = platform::real_path(fs::path(aside));
    bool in_use = !canonical_aside || platform::process_cwd_within(*canonical_aside) != platform::CwdAnswer::None;
    if (in_use || !archived_tree_matches(aside, ref_name)) {
        if (auto back = worktree_move(repo, aside, folder); !back)
            return fail(fmt::format("it changed after the yes; it is kept at {} ({})", aside, back.error().message));
        clear_fence(repo);
        return fail("it changed or came into use after the yes, so the folder is kept");
    }
    // The archive ref holds the work, so the copy goes as a whole; its task record lies beside its
    // own folder, not beside the aside name.
    fence.removing = true;
    (void)note_fence(repo, fence);
    worktrees::reach_step("fence-removing");
    TRY(worktrees::git_worktree_remove(repo, aside));
    auto record = remove_task_record_after(repo, folder);
    clear_fence(repo);
    return record;
}

RemoveOutcome remove_archived_item(
    std::string_view repo, InUseSnapshot const& snapshot, YesItem const& item, std::uint32_t limit)
{
    auto context = proof_context(snapshot, item);
    auto checked = check_item({ std::string(repo), item.path }, context, CheckKind::RemoveArchived, limit);
    if (!checked)
        return { item.path, false, std::move(checked.error().failed), std::nullopt };
    // A failure after the copy went (its task record) is said beside the removal.
    if (auto removed = fenced_remove(*checked, item.ref_name); !removed)
        return { item.path, !exists_no_follow(item.path) && !exists_no_follow(aside_folder(item.path)), {},
            std::move(removed.error().message) };
    return { item.path, true, {}, std::nullopt };
}

std::vector<RemoveOutcome> remove_archived_body(
    std::string_view repo, InUseSnapshot const& snapshot, std::vector<YesItem> const& items, std::uint32_t limit)
{
    std::vector<RemoveOutcome> outcomes;
    auto lock = hygiene_lock(fs::path(repo));
    if (!lock) {
        for (auto const& item : items)
            outcomes.push_back({ item.path, false, {}, lock.error().message });
        return outcomes;
    }
    auto settled = settle_interrupted_fence(repo);
    bool told = false;
    for (auto const& item : items) {
        // The copy an earlier run was removing when it was cut short: what settling it gave.
        if (settled && worktrees::same_folder(settled->path, item.path)) {
            outcomes.push_back(*settled);
            told = true;
            continue;
        }
        outcomes.push_back(remove_archived_item(repo, snapshot, item, limit));
    }
    if (settled && !told && settled->error)
        outcomes.push_back(std::move(*settled));
    lock->release();
    return outcomes;
}

std::vector<RemoveOutcome> hygiene_remove_archived(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo, std::vector<YesItem> const& items)
{
    auto limit = read_hygiene_settings(platform::home_folder().value_or(fs::path())).worktree_age_days;
    return remove_archived_body(repo, in_use_snapshot(live, windows), items, limit);
}

}
