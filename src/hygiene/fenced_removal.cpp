#include "hygiene/fenced_removal.h"

#include "hygiene/archive_refs.h"
#include "hygiene/copy_move.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/lock.h"
#include "platform/known_folders.h"
#include "platform/process_cwds.h"
#include "worktrees/removal_guards.h"
#include "worktrees/step_hook.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::hygiene {

namespace fs = std::filesystem;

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
    TRY(worktree_move(repo, folder, aside));
    worktrees::reach_step("fence-moved");
    // A process that started inside the folder after the re-check moved aside with it.
    std::error_code error;
    auto canonical_aside = fs::canonical(fs::path(aside), error);
    bool in_use = error || platform::process_cwd_within(canonical_aside) != platform::CwdAnswer::None;
    if (in_use || !archived_tree_matches(aside, ref_name)) {
        if (auto back = worktree_move(repo, aside, folder); !back)
            return fail(fmt::format("it changed after the yes; it is kept at {} ({})", aside, back.error().message));
        return fail("it changed or came into use after the yes, so the folder is kept");
    }
    // The archive ref holds the work, so the copy goes as a whole; its task record lies beside its
    // own folder, not beside the aside name.
    TRY(worktrees::git_worktree_remove(repo, aside));
    std::error_code ignored;
    fs::remove(worktrees::task_meta_path(folder), ignored);
    return {};
}

RemoveOutcome remove_archived_item(
    std::string_view repo, InUseSnapshot const& snapshot, YesItem const& item, std::uint32_t limit)
{
    auto context = proof_context(snapshot, item);
    auto checked = check_item({ std::string(repo), item.path }, context, CheckKind::RemoveArchived, limit);
    if (!checked)
        return { item.path, false, std::move(checked.error().failed), std::nullopt };
    if (auto removed = fenced_remove(*checked, item.ref_name); !removed)
        return { item.path, false, {}, std::move(removed.error().message) };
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
    for (auto const& item : items)
        outcomes.push_back(remove_archived_item(repo, snapshot, item, limit));
    lock->release();
    return outcomes;
}

std::vector<RemoveOutcome> hygiene_remove_archived(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo, std::vector<YesItem> const& items)
{
    auto limit = read_hygiene_settings(platform::home_folder().value_or(fs::path())).worktree_age_days;
    return remove_archived_body(repo, in_use_snapshot(live, windows), items, limit);
}

}
