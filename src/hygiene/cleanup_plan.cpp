/*
 * Builds a project's cleanup plan by sorting its registered worktrees into items to remove, copies
 * to keep with their reasons, and advice for the user. Worktrees are examined in parallel while a
 * separate task measures the disk, and the sizes are filled in once that task has ended. Run
 * debris and other tools' caches join afterwards, and the items are sorted last. The checks for
 * missing folders and the cache gate are also used by the code that really deletes, so a change to
 * them alters both the plan and what is removed.
 */
#include "hygiene/cleanup_plan.h"

#include "base/parallel.h"
#include "hygiene/fenced_removal.h"
#include "hygiene/folder_measures.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/reasons.h"
#include "platform/folder.h"
#include "platform/regular_files.h"
#include "tools/text.h"
#include "worktrees/git_runner.h"
#include "worktrees/git_text.h"
#include "worktrees/worktree_list.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <future>

namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    // Compares whole path parts, not characters: `/p/flows/x` is below `/p/flows`, while
    // `/p/flows2` is not. The folder itself does not count as below, so a container of copies can
    // never pass as a copy.
    bool strictly_below(fs::path const& path, fs::path const& folder)
    {
        auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
        return folder_end == folder.end() && path_at != path.end();
    }

    bool exists_following(fs::path const& path)
    {
        return platform::path_status(path).has_value();
    }

    // Modification time in seconds of the entry itself, not of a link's target; 0 when it cannot
    // be read or lies before 1970.
    double own_mtime(fs::path const& path)
    {
        auto status = platform::path_status(path, platform::Links::NoFollow);
        if (!status || status->modified_ns < 0)
            return 0;
        // Whole seconds and the remainder are converted apart, as a nanosecond count is too large
        // for a double to hold exactly: 1'700'000'000'500'000'000 becomes 1700000000.5.
        return double(status->modified_ns / 1'000'000'000) + double(status->modified_ns % 1'000'000'000) / 1e9;
    }

    double seconds_now()
    {
        auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : seconds;
    }


    std::string text_of(fs::path const& path)
    {
        return tools::decode_utf8_lossy(path.string());
    }

    // The names of the failed checks, a failed `not_locked` written as "locked".
    std::string kept_reason(std::vector<CheckOutcome> const& checks)
    {
        std::string reason;
        for (auto const& check : checks) {
            if (check.passed)
                continue;
            if (!reason.empty())
                reason += ", ";
            reason += check.name == "not_locked" ? "locked" : check.name;
        }
        return reason;
    }

    // What one registered worktree adds to the plan.
    struct EntryPlan {
        std::vector<CleanupItem> items;
        std::vector<KeptItem> kept;
        std::vector<CleanupAdvice> advice;
    };

    void plan_missing(EntryPlan& plan, std::string_view repo, WorktreeEntry const& entry)
    {
        auto checks = missing_worktree_checks(repo, entry.path);
        // Relies on the fixed order of `missing_worktree_checks`, where `managed` is second.
        // Reordering that list would silently change which registrations are offered for removal.
        bool managed = checks[1].passed;
        if (!managed) {
            plan.advice.push_back({ entry.path, std::nullopt,
                "registered worktree folder is missing; not Vemra's copy, so it stays registered (git worktree prune "
                "if it is "
                "gone for good)" });
        } else if (std::ranges::any_of(checks, [](CheckOutcome const& check) { return !check.passed; })) {
            plan.kept.push_back({ entry.path, kept_reason(checks) });
        } else {
            // Size and modification time are 0 because there is no folder left to measure.
            plan.items.push_back({ "prune", entry.path, 0, "Vemra copy's folder is missing: drop its registration",
                std::move(checks), 0 });
        }
    }

    // What all entries share, held by reference: it must not outlive the locals of `cleanup_plan`,
    // and the parallel workers only read it.
    struct Shared {
        std::string_view repo;
        InUseSnapshot const& snapshot;
        CleanupContext const& context;
        RepoView const& view;
    };

    // Tries the strongest outcome first: removal of the whole copy, then of its caches alone, and
    // otherwise the copy is kept. A copy thus never appears both as a worktree item and as cache
    // items, which would count the same bytes twice.
    void plan_existing(EntryPlan& plan, Shared const& shared, WorktreeEntry const& entry)
    {
        WorktreeTarget target { std::string(shared.repo), entry.path };
        if (!is_managed(target)) {
            plan.advice.push_back({ entry.path, std::nullopt, "git worktree outside Vemra's folders" });
            return;
        }
        auto facts = worktree_facts(target, shared.snapshot, shared.view);
        auto removal = evaluate_removal(finished_copy_codes, facts, shared.context.settings.worktree_age_days);
        auto mtime = own_mtime(fs::path(entry.path));
        if (removal.passed()) {
            // Rounded down, so 14.9 idle days are shown as 14; an unknown age is shown as 0.
            auto days = static_cast<std::uint64_t>(std::floor(facts.age_days.value_or(0)));
            // Measured once the walk of the whole `.nestrel` folder, going on meanwhile, has ended.
            plan.items.push_back(
                { "worktree", entry.path, 0, fmt::format("finished copy: merged, clean, unused and idle {} days", days),
                    std::move(removal.outcomes), mtime });
            return;
        }
        // This gate asks for one idle day instead of the configured age, so a copy too young to be
        // removed can still give up its caches.
        auto gate = cache_gate(facts, 1.0);
        if (gate.passed()) {
            auto caches = ignored_cache_dirs(fs::path(entry.path));
            // A copy that passes the gate but has no caches falls through and is listed as kept.
            if (!caches.empty()) {
                for (auto const& cache : caches)
                    plan.items.push_back({ "cache", text_of(cache), 0,
                        "ignored build cache in a finished, clean worktree", gate.outcomes, mtime });
                return;
            }
        }
        // The reasons come from the removal check, not the cache gate, as they explain why the
        // whole copy stays.
        plan.kept.push_back({ entry.path, failed_codes_text(removal.outcomes) });
    }

    void plan_entry(EntryPlan& plan, Shared const& shared, WorktreeEntry const& entry)
    {
        if (!platform::path_status(entry.path))
            plan_missing(plan, shared.repo, entry);
        else
            plan_existing(plan, shared, entry);
    }

    // Each copy's facts come from several git runs that mostly wait: copies are looked at six at a
    // time, and their entries joined in the listed order.
    std::vector<EntryPlan> plan_entries(std::vector<WorktreeEntry> const& entries, Shared const& shared)
    {
        std::vector<EntryPlan> plans(entries.size());
        // The vector has its full size beforehand and each worker writes only to its own slot, so
        // no lock is needed and the listed order survives.
        for_each_index_parallel(entries.size(), 6, [&](std::size_t at) { plan_entry(plans[at], shared, entries[at]); });
        return plans;
    }

}

std::optional<fs::path> lenient_canonical(fs::path const& path)
{
    // Collects the missing names from the end towards the root. For `/p/a/b` with only `/p`
    // present it holds `b`, `a`; read backwards, they are appended to the real path of `/p` as
    // `a`, then `b`.
    std::vector<fs::path> missing;
    fs::path at = path;
    while (true) {
        // Links are not followed here, so a dangling link counts as present and `real_path`
        // decides. Treating it as a missing name would hide where the path really leads.
        if (platform::path_status(at, platform::Links::NoFollow)) {
            auto canonical = platform::real_path(at);
            if (!canonical)
                return std::nullopt;
            for (auto it = missing.rbegin(); it != missing.rend(); ++it)
                *canonical /= *it;
            return *canonical;
        }
        auto name = at.filename();
        // A `..` after a missing part cannot be resolved by text alone, and a path that has run
        // out of parents has no existing ancestor: both give no answer rather than a guess.
        if (name.empty() || name == ".." || name == "." || !at.has_parent_path() || at.parent_path() == at)
            return std::nullopt;
        missing.push_back(name);
        at = at.parent_path();
    }
}

std::optional<fs::path> worktree_admin_dir(std::string_view repo, std::string_view worktree)
{
    // The common folder is asked for because `repo` may itself be a linked worktree, whose own git
    // folder does not hold the registrations.
    auto common = worktrees::git_capture(repo, { "rev-parse", "--path-format=absolute", "--git-common-dir" });
    if (!common)
        return std::nullopt;
    auto folder = fs::path(*common) / "worktrees";
    if (!folder.is_absolute())
        return std::nullopt;
    auto opened = platform::Folder::open(folder);
    auto listed = opened ? opened->list() : std::unexpected(opened.error());
    if (!listed)
        return std::nullopt;
    // Git may name the administrative folder differently from the copy, for instance when two
    // copies share a last name, so the match goes by the path recorded in `gitdir`.
    for (auto const& entry : *listed) {
        auto admin = folder / entry.name;
        auto gitdir = platform::read_regular_file(admin / "gitdir");
        if (!gitdir)
            continue;
        auto text = std::string(worktrees::trim_white_space(*gitdir));
        // Removes the five characters of the `.git` part: `/p/w/a/.git` becomes `/p/w/a`. The
        // comparison is exact, so `worktree` must be spelled as git recorded it, not
        // canonicalized.
        if (text.ends_with("/.git") || text.ends_with("\\.git"))
            text.resize(text.size() - 5);
        if (text == worktree)
            return admin;
    }
    return std::nullopt;
}

// Callers drop a registration only when all three checks pass, and `plan_missing` reads them by
// position, so the order of the answer is part of the contract.
std::vector<CheckOutcome> missing_worktree_checks(std::string_view repo, std::string_view worktree)
{
    bool missing = !platform::path_status(fs::path(worktree));

    bool managed = false;
    // Both sides are made canonical, so a project reached through a link still matches, and a copy
    // path that leads out of the program's folders does not.
    if (auto copy = lenient_canonical(fs::path(worktree))) {
        if (auto root = lenient_canonical(fs::path(repo))) {
            for (auto const* own : { ".nestrel/worktrees", ".nestrel/flows" }) {
                auto folder = lenient_canonical(*root / own);
                if (folder && strictly_below(*copy, *folder))
                    managed = true;
            }
        }
    }

    // Starts as failed: a registration whose administrative folder cannot be found counts as
    // locked and is kept.
    bool not_locked = false;
    if (auto admin = worktree_admin_dir(repo, worktree)) {
        not_locked = !platform::path_status(*admin / "locked", platform::Links::NoFollow);
    }
    return { { "folder_missing", missing }, { "managed", managed }, { "not_locked", not_locked } };
}

CacheGate cache_gate(WorktreeFacts const& facts, double days)
{
    auto evaluation = evaluate_cache(finished_copy_codes, facts, days);
    CacheGate gate { std::move(evaluation.failed), std::move(evaluation.outcomes), {} };
    // The first match wins, so a copy that is both merged and archived is labelled `merged`.
    // `archived` is what remains when the gate passed without either kind of merge.
    if (gate.passed())
        gate.state = facts.merged ? "merged" : facts.merge_recorded ? "merge-recorded" : "archived";
    return gate;
}

std::vector<CleanupAdvice> other_tool_caches(fs::path const& home)
{
    struct Row {
        fs::path path;
        char const* why;
    };
    auto temporary = platform::temporary_folder();
    Row const rows[] = {
        { temporary / "claude-0", "other coding tools' session scratchpads" },
        { home / ".cargo/registry", "Cargo's download cache (cargo cache --autoclean)" },
        { home / ".npm/_cacache", "npm's cache (npm cache clean --force)" },
        { home / "Library/Caches/ms-playwright", "Playwright browsers" },
        { home / ".cache/ms-playwright", "Playwright browsers" },
    };
    std::vector<CleanupAdvice> advice;
    for (auto const& row : rows) {
        // Only existence is checked; the size stays unset, as these caches are not measured.
        if (exists_following(row.path))
            advice.push_back({ text_of(row.path), std::nullopt, row.why });
    }
    return advice;
}

CleanupPlan cleanup_plan(
    std::string_view repo, InUseSnapshot const& snapshot, CleanupContext const& context, OpenPrLister const& lister)
{
    CleanupPlan plan;
    fs::path project(repo);
    // Filled by the task below, so it must be declared before `budget`: locals are destroyed in
    // reverse order, and the future of `std::async` waits in its destructor. Even if planning
    // throws, the task never writes to a destroyed object.
    platform::FolderSizes measured;
    auto budget = std::async(std::launch::async, [&] {
        return disk_budget(project, context.projects, context.home, context.settings, context.free, &measured);
    });
    std::vector<WorktreeEntry> entries;
    for (auto& entry : worktree_list(repo)) {
        // Staged copies belong to the trash and its undo window, not to a clean-up; a copy moved
        // aside belongs to its fenced removal, which the next removal or pass settles.
        if (!worktrees::in_trash_folder(entry.path) && !is_aside_folder(entry.path))
            entries.push_back(std::move(entry));
    }
    auto view = repo_view(repo);
    auto planned = plan_entries(entries, Shared { repo, snapshot, context, view });
    // Waits for the measuring task. Reading `measured` any earlier would race with it.
    plan.budget = budget.get();
    for (auto& entry : planned) {
        for (auto& item : entry.items) {
            // A `prune` item has no folder, so its size stays 0.
            if (item.kind != "prune")
                item.bytes = tree_size(fs::path(item.path), measured);
        }
        std::ranges::move(entry.items, std::back_inserter(plan.items));
        std::ranges::move(entry.kept, std::back_inserter(plan.kept));
        std::ranges::move(entry.advice, std::back_inserter(plan.advice));
    }
    // One reading of the clock serves all debris checks, so their ages are judged against the same
    // moment.
    auto now = seconds_now();
    auto scratch = scratch_candidates(project, now);
    auto videos = proof_video_candidates(project, now, lister);
    auto frames = frames_candidates(project, now);
    for (auto* items : { &scratch.items, &frames, &videos.items })
        std::ranges::move(*items, std::back_inserter(plan.items));
    std::ranges::move(scratch.kept, std::back_inserter(plan.kept));
    std::ranges::move(videos.kept, std::back_inserter(plan.kept));
    std::ranges::move(other_tool_caches(context.home), std::back_inserter(plan.advice));
    sort_into_plan_order(plan.items);
    return plan;
}

CleanupPlan hygiene_cleanup_plan(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo)
{
    auto snapshot = in_use_snapshot(live, windows);
    auto context = cleanup_context(std::nullopt);
    return cleanup_plan(repo, snapshot, context);
}

}
