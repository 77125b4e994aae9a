/*
 * Removes cleanup items from one project and reports what went, what failed and the disk budget
 * afterwards. `hygiene_pass` takes the project's lock, settles what an earlier pass left half
 * done, and only then builds the plan and hands each pick to `Pass::act_on`. For each removal,
 * `remove` checks the item again, writes the note and deletes, in that order, and the note is
 * cleared before the outcome is recorded. One journal serves the whole project, so an old note has
 * to be dealt with before a new one is written. Outcomes gather in the `Pass` object's result,
 * which is moved out at the end.
 */
#include "hygiene/hygiene_pass.h"

#include "hygiene/cleanup_plan.h"
#include "hygiene/fenced_removal.h"
#include "hygiene/folder_measures.h"
#include "hygiene/hygiene_settings.h"
#include "hygiene/journal.h"
#include "hygiene/lock.h"
#include "hygiene/log.h"
#include "hygiene/reasons.h"
#include "hygiene/rule_sets.h"
#include "platform/folder.h"
#include "worktrees/removal_guards.h"
#include "worktrees/step_hook.h"
#include "worktrees/worktree_records.h"

#include <fmt/format.h>


namespace ostley::hygiene {

namespace fs = std::filesystem;

namespace {

    // The note of a removal in progress: the item as the log writes it, and where its files are
    // removed from (`root`, for everything but a task copy, which git removes).
    struct Removing {
        CleanupItem item;
        std::string root;
        std::string target;
    };

    Journal removal_journal(std::string_view repo)
    {
        return Journal(repo, "hygiene.removing");
    }

    // Adds the two places to the item's log entry, so that `read_removing` can rebuild the item
    // and `finish` knows what to delete without a plan. Call it after the checks and before the
    // first deletion.
    void note_removing(std::string_view repo, Removing const& removing)
    {
        auto note = log_entry(removing.item);
        note.set("root", removing.root);
        note.set("target", removing.target);
        (void)removal_journal(repo).write(note);
        worktrees::reach_step("hygiene-removing");
    }

    void clear_removing(std::string_view repo)
    {
        removal_journal(repo).clear();
    }

    // Rebuilds the item for the log and the result. `mtime` is not read back and stays 0, since it
    // only orders a plan.
    std::optional<Removing> read_removing(std::string_view repo)
    {
        auto note = removal_journal(repo).read();
        if (!note)
            return std::nullopt;
        auto text_of = [&](std::string_view key) { return journal_text(*note, key); };
        Removing removing;
        removing.item.kind = text_of("kind");
        removing.item.path = text_of("path");
        removing.item.reason = text_of("reason");
        // Any other kind of value leaves the size at 0.
        if (auto const* bytes = note->find("bytes"); bytes && bytes->kind() == json::Kind::PosInt)
            removing.item.bytes = bytes->as_u64();
        // The checks that admitted the item come back as name and outcome, so the late log line
        // can still carry them. A member that is not a boolean counts as not passed.
        if (auto const* predicate = note->find("predicate"); predicate && predicate->is_object()) {
            for (auto const& member : predicate->as_object())
                removing.item.checks.push_back({ member.key, member.value.bool_or(false) });
        }
        removing.root = text_of("root");
        removing.target = text_of("target");
        return removing;
    }

    // Looks at the entry itself, so a symbolic link whose target is gone still counts as there and
    // still gets removed.
    bool exists_no_follow(fs::path const& path)
    {
        return platform::path_status(path, platform::Links::NoFollow).has_value();
    }

    // The working state of one pass, used while the lock is held. It keeps references to the
    // snapshot and the context, so both must outlive it; the repo path is its own copy.
    class Pass {
    public:
        Pass(std::string_view repo, InUseSnapshot const& snapshot, CleanupContext const& context)
            : m_repo(repo)
            , m_project(repo)
            , m_snapshot(snapshot)
            , m_context(context)
        {
        }

        CleanupRunResult& result() { return m_result; }

        // Has three outcomes: a finished removal is recorded as removed, an error with text goes
        // to the failed list, and an empty error is dropped silently. The note is cleared in all
        // three, so a removal is resumed once; whatever is left after that has to come back
        // through a plan.
        void finish_interrupted()
        {
            auto removing = read_removing(m_repo);
            if (!removing) {
                clear_removing(m_repo);
                return;
            }
            auto done = finish(*removing);
            clear_removing(m_repo);
            if (done)
                record_removed(removing->item);
            else if (!done.error().message.empty())
                m_result.failed.push_back({ removing->item.path, done.error().message });
        }

        void act_on(CleanupPlan const& plan, Picked const& pick)
        {
            // The plan is not rebuilt between picks, which is why `remove` checks the item again
            // just before deleting.
            auto item = std::ranges::find_if(
                plan.items, [&](CleanupItem const& i) { return i.kind == pick.kind && i.path == pick.path; });
            if (item == plan.items.end()) {
                // Kept items carry no kind, so the path alone finds the reason. If the plan now
                // keeps a picked path with the reason "open", the user reads "changed since the
                // preview: open"; a path in neither list gives "no longer listed".
                auto kept = std::ranges::find_if(plan.kept, [&](KeptItem const& k) { return k.path == pick.path; });
                m_result.failed.push_back({ pick.path,
                    "changed since the preview: "
                        + (kept == plan.kept.end() ? std::string("no longer listed") : kept->reason) });
                return;
            }
            auto removed = remove(*item);
            // Cleared on failure too, or the next pass would take a refused or failed removal for
            // an interrupted one.
            clear_removing(m_repo);
            if (!removed) {
                m_result.failed.push_back({ pick.path, std::move(removed.error().message) });
                return;
            }
            record_removed(*item);
        }

    private:
        // Called once the files are gone, so a log line that cannot be written does not turn the
        // removal into a failure.
        void record_removed(CleanupItem const& item)
        {
            if (m_context.log_path)
                (void)append_line(*m_context.log_path, log_entry(item));
            m_result.removed.push_back(item);
        }

        // Each refusal returns before `note_removing`, so a refused item leaves no note and its
        // files are untouched.
        Result<void> remove(CleanupItem const& item)
        {
            if (item.kind == "worktree") {
                auto checked = check_item(
                    { m_repo, item.path }, m_snapshot, CheckKind::Remove, m_context.settings.worktree_age_days);
                if (!checked)
                    return fail(checked.error().text());
                note_removing(m_repo, { item, {}, item.path });
                return worktrees::git_worktree_remove(m_repo, item.path);
            }
            if (item.kind == "prune") {
                auto checks = missing_worktree_checks(m_repo, item.path);
                if (std::ranges::any_of(checks, [](CheckOutcome const& check) { return !check.passed; }))
                    return fail("changed since the preview: " + failed_codes_text(checks));
                // The item's path is the missing copy, but what gets deleted is git's record of
                // it. With the record at `/p/.git/worktrees/fix`, the root is `/p/.git/worktrees`
                // and the target is the `fix` folder. Both go into the note, so `finish` need not
                // look them up again.
                auto admin = worktree_admin_dir(m_repo, item.path);
                if (!admin)
                    return fail("no longer registered");
                note_removing(m_repo, { item, admin->parent_path().string(), admin->string() });
                return remove_below(admin->parent_path(), *admin);
            }
            if (item.kind == "tmp" || item.kind == "video" || item.kind == "frames") {
                if (!inside_through_real_dirs(m_project, fs::path(item.path)))
                    return fail("not inside the project's own folders");
                // The root is the whole project here, not the parent folder; `finish` relies on
                // that when it compares the noted root with the project.
                note_removing(m_repo, { item, m_repo, item.path });
                return remove_below(m_project, fs::path(item.path));
            }
            // Every other kind is removed within its own parent folder, which is therefore the
            // noted root.
            auto parent = fs::path(item.path).parent_path();
            note_removing(m_repo, { item, parent.string(), item.path });
            return remove_in_parent(fs::path(item.path));
        }

        // Finishes a removal that an earlier pass began; an empty error text when there was nothing
        // left to do.
        Result<void> finish(Removing const& removing)
        {
            auto const& item = removing.item;
            if (item.kind == "worktree") {
                // Gone already: what git still registers of it is a prune item of the plan.
                if (!exists_no_follow(fs::path(item.path)))
                    return fail("");
                // Its content is partly gone, so only the guards that still mean something are asked
                // again: one of the program's copies, not the main checkout, and nobody using it.
                WorktreeTarget target { m_repo, item.path };
                auto facts = worktree_facts(target, m_snapshot);
                constexpr HygieneReason still[] = { HygieneReason::Managed, HygieneReason::NotMain,
                    HygieneReason::NoLiveTask, HygieneReason::NoProcessCwd, HygieneReason::NotOpenInOstley };
                auto evaluation = evaluate_removal(still, facts, std::nullopt);
                if (!evaluation.passed())
                    return fail(Refusal { item.path, evaluation.failed }.text());
                auto removed = worktrees::git_worktree_remove(m_repo, item.path);
                if (removed)
                    return removed;
                // Git refuses a copy whose `.git` link already went: the rest of its folder and its
                // registration go the way any other folder of the project does.
                TRY(remove_below(m_project, fs::path(item.path)));
                // Having no admin folder is no error: git then has no registration left to remove.
                if (auto admin = worktree_admin_dir(m_repo, item.path))
                    TRY(remove_below(admin->parent_path(), *admin));
                (void)platform::remove_path(worktrees::task_meta_path(item.path));
                return {};
            }
            fs::path target(removing.target);
            fs::path root(removing.root);
            // A target already gone counts as success, unlike a task copy above: the earlier pass
            // deleted it but stopped before clearing its note, so it is recorded now.
            if (!exists_no_follow(target))
                return {};
            if (item.kind == "tmp" || item.kind == "video" || item.kind == "frames") {
                // Root and target come from a file on disk, so they are checked against the
                // current project. The paths are compared as written, without resolving links: a
                // note with root `/q` is refused in project `/p`.
                if (root != m_project || !inside_through_real_dirs(m_project, target))
                    return fail("not inside the project's own folders");
            }
            return remove_below(root, target);
        }

        std::string m_repo;
        fs::path m_project;
        InUseSnapshot const& m_snapshot;
        CleanupContext const& m_context;
        CleanupRunResult m_result;
    };

}

CleanupRunResult hygiene_pass(
    std::string_view repo, InUseSnapshot const& snapshot, CleanupContext const& context, OpenPrLister const& lister)
{
    fs::path project(repo);
    auto budget_after
        = [&] { return disk_budget(project, context.projects, context.home, context.settings, context.free); };
    // Nothing to clean up is no busy project: the caller is told what is wrong with the folder.
    if (auto folder = platform::path_status(project); !folder || folder->kind != platform::EntryKind::Folder) {
        auto why = !folder ? "does not exist" : "is not a folder";
        return CleanupRunResult { {}, { { std::string(repo), fmt::format("{} {}, so there is nothing to clean up there", repo, why) } },
            false, budget_after() };
    }
    // Without the lock nothing is touched, not even an old note, because it may belong to the pass
    // now running.
    auto lock = hygiene_lock(project);
    if (!lock)
        return CleanupRunResult { {}, {}, true, budget_after() };

    Pass pass(repo, snapshot, context);
    if (auto fence = settle_interrupted_fence(repo); fence && fence->error)
        pass.result().failed.push_back({ fence->path, *fence->error });
    // Must come before the plan, which then sees the disk as the finished removal left it, and
    // before `act_on`, which writes and clears the same journal.
    pass.finish_interrupted();
    auto plan = cleanup_plan(repo, snapshot, context, lister);
    std::vector<Picked> picks;
    // No list at all means everything the plan proposes, while a list that is present but empty
    // means nothing.
    if (context.picked)
        picks = *context.picked;
    else
        for (auto const& item : plan.items)
            picks.push_back({ item.kind, item.path });
    for (auto const& pick : picks) {
        // Asked between items only, so a removal once begun runs to its end. Picks not reached
        // appear in neither list, and the budget is still measured.
        if (context.cancelled && context.cancelled())
            break;
        pass.act_on(plan, pick);
    }
    auto result = std::move(pass.result());
    // Measured after the last removal and before the lock is released, so another clean-up of this
    // project cannot shift the figures.
    result.after = budget_after();
    lock->release();
    return result;
}

// The snapshot of what is in use is taken once, before the lock, and every pick is judged against
// it.
CleanupRunResult hygiene_cleanup_run(tasks::LiveTasks const& live, shell::Windows& windows, std::string const& repo, std::vector<Picked> items)
{
    auto snapshot = in_use_snapshot(live, windows);
    auto context = cleanup_context(std::move(items));
    return hygiene_pass(repo, snapshot, context);
}

}
