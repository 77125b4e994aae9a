/*
 * Deletes the ignored build caches of finished task copies and drops the registrations of the
 * program's copies whose folders are gone, both under the project's hygiene lock. Stale
 * registrations go first. Then the facts of each copy that has a folder outside the trash pass
 * through `cache_gate`, which either lets its caches go or yields the reason words reported as
 * kept. A dry run takes the same lock and the same path but writes no log.
 */
#include "hygiene/cache_reclaim.h"

#include "hygiene/cleanup_plan.h"
#include "hygiene/lock.h"
#include "hygiene/log.h"
#include "hygiene/reasons.h"
#include "platform/folder.h"
#include "worktrees/git_runner.h"
#include "worktrees/worktree_list.h"

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    bool is_folder(std::string const& path)
    {
        return platform::is_folder(path);
    }

    // Git's own prune would drop every registration it finds gone, those of folders on a disk that
    // is only unmounted and those the plan keeps among them; only the program's own copies that pass
    // the checks of a missing folder lose theirs.
    std::vector<std::string> prune_missing_copies(std::string_view project, DryRun dry_run)
    {
        std::vector<std::string> pruned;
        auto listing = worktrees::git_capture(project, { "worktree", "list", "--porcelain" });
        if (!listing)
            return pruned;
        for (auto const& path : parse_prunable_worktrees(*listing)) {
            auto checks = missing_worktree_checks(project, path);
            if (std::ranges::any_of(checks, [](CheckOutcome const& check) { return !check.passed; }))
                continue;
            if (dry_run == DryRun::No) {
                auto admin = worktree_admin_dir(project, path);
                // A registration that cannot be found or removed is left out of the list, so a
                // real run reports only what it dropped.
                if (!admin || !remove_below(admin->parent_path(), *admin))
                    continue;
            }
            pruned.push_back(path);
        }
        return pruned;
    }

}

ReclaimResult reclaim_caches(std::string_view project, InUseSnapshot const& snapshot, ReclaimOptions const& options)
{
    ReclaimResult result;
    auto lock = hygiene_lock(fs::path(project));
    // Without the lock nothing is examined: the caller gets `busy` with empty lists and can try
    // again later.
    if (!lock) {
        result.busy = true;
        return result;
    }
    bool writes = options.dry_run == DryRun::No;
    result.pruned = prune_missing_copies(project, options.dry_run);
    if (writes && options.log_path) {
        for (auto const& path : result.pruned)
            (void)append_line(
                *options.log_path, log_entry("prune", path, 0, "registered worktree folder is missing", {}));
    }
    for (auto const& entry : worktree_list(project)) {
        // A copy in the trash can still be restored, so its caches stay with it.
        if (!is_folder(entry.path) || worktrees::in_trash_folder(entry.path))
            continue;
        auto facts = worktree_facts({ std::string(project), entry.path }, snapshot);
        auto gate = cache_gate(facts, options.min_idle_days);
        if (!gate.passed()) {
            std::vector<std::string> codes;
            for (auto code : gate.failed)
                codes.emplace_back(reason_word(code));
            result.kept.emplace_back(entry.path, std::move(codes));
            continue;
        }
        for (auto& cache : reclaim_worktree_caches(fs::path(entry.path), gate.state, options.dry_run)) {
            // The entry is written before `cache.path` is moved into the result below. A failed
            // log write is ignored, since the cache is already gone.
            if (writes && options.log_path)
                (void)append_line(
                    *options.log_path, log_entry("cache", cache.path, cache.bytes, cache.label, gate.outcomes));
            result.bytes += cache.bytes;
            result.reclaimed.emplace_back(std::move(cache.path), cache.bytes);
        }
    }
    lock->release();
    return result;
}

ReclaimResult hygiene_reclaim_caches(tasks::LiveTasks const& live, std::string const& project, std::vector<std::string> open, bool dry_run)
{
    // The idle limit is fixed at one day here, whatever age the settings ask for whole copies.
    ReclaimOptions options { hygiene_log_path(), 1.0, dry_run ? DryRun::Yes : DryRun::No };
    return reclaim_caches(project, in_use_with_open(live, std::move(open)), options);
}

}
