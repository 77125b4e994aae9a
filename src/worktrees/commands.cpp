/*
 * Binds the command names the page calls to the worktree functions that do the work. Each entry
 * gives a name, a mode, a handler and descriptors that say where the handler's parameters come
 * from: the call's named arguments, the managed state or the application itself. The handlers stay
 * thin: they unpack shared state, fill in defaults and pass the rest on, so the checks on paths
 * and URLs belong to the functions they call.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "worktrees/branch_switch.h"
#include "worktrees/clone_runs.h"
#include "worktrees/copy_verdict.h"
#include "worktrees/handoff_panel.h"
#include "worktrees/merge_records.h"
#include "worktrees/origin_url.h"
#include "worktrees/repo_ready.h"
#include "worktrees/review.h"
#include "worktrees/review_ledger.h"
#include "worktrees/upper_links.h"
#include "worktrees/worktree_list.h"
#include "worktrees/wt_summary.h"

namespace ostley::worktrees {

using commands::Mode;

// The handlers capture nothing, so the table may outlive this call. Descriptors stand in the order
// of the handler's parameters, and a new parameter needs its descriptor at the same place. The
// quoted names are the page's spelling, which can differ from the C++ one, as with "nameOverride"
// for name_override; renaming one breaks the page's calls.
void register_commands(commands::CommandTable& table)
{
    // worktrees/branch_switch.cpp
    table.add(commands::command("git_branches", Mode::Async, [](std::string const& repo) { return list_branches(repo); },
        commands::arg<std::string>("repo")));
    // create and carry are both bool and stand side by side, as do the strings repo and name, so
    // exchanging two of them or their descriptors would go unnoticed by the compiler.
    table.add(commands::command("switch_branch", Mode::Async,
        [](std::shared_ptr<UpperLinks> const& links, std::string const& repo, std::string const& name, bool create, bool carry) {
            // links->active() is asked anew on each call, so the switch is judged by the state at
            // that moment and not by the one at registration.
            return switch_branch(links->active(), repo, name, create, carry);
        },
        commands::state<UpperLinks>("links"), commands::arg<std::string>("repo"), commands::arg<std::string>("name"),
        commands::arg<bool>("create"), commands::arg<bool>("carry")));
    // worktrees/clone_runs.cpp
    table.add(commands::command("clone_repo", Mode::Async,
        [](platform::WebviewShell& app, std::shared_ptr<CloneRuns> const& runs, std::string url, std::optional<std::string> parent,
            std::optional<std::string> name_override, std::optional<bool> overwrite) {
            // The braces fill CloneRequest by position: url, parent, name_override, overwrite. A
            // call that leaves out overwrite gets false, so replacing an existing folder has to be
            // asked for. The strings are taken by value so that they can be moved into the
            // request.
            return clone_repo(app, *runs, { std::move(url), std::move(parent), std::move(name_override), overwrite.value_or(false) });
        },
        commands::app(), commands::state<CloneRuns>("runs"), commands::arg<std::string>("url"),
        commands::arg<std::optional<std::string>>("parent"), commands::arg<std::optional<std::string>>("nameOverride"),
        commands::arg<std::optional<bool>>("overwrite")));
    // Takes the same CloneRuns state as clone_repo, since it looks through the list that clone's
    // hold has joined. The URL is compared as plain text: a clone started with a trailing ".git"
    // is not found by the address without it, and the answer is then false.
    table.add(commands::command("clone_cancel", Mode::Sync,
        [](std::shared_ptr<CloneRuns> const& runs, std::string const& url) { return clone_cancel(*runs, url); },
        commands::state<CloneRuns>("runs"), commands::arg<std::string>("url")));

    // worktrees/handoff_panel.cpp
    table.add(commands::command("task_handoff", Mode::Async,
        [](std::shared_ptr<UpperLinks> const& links, std::string const&, std::optional<std::string> const& session) {
            // The handoff is looked up by the session alone, so the handler leaves its "cwd"
            // parameter unnamed; the parameter still has to be there to keep the session in line
            // with its descriptor.
            return read_handoff(links->sessions_dir(), session);
        },
        commands::state<UpperLinks>("links"), commands::arg<std::string>("cwd"), commands::arg<std::optional<std::string>>("session")));
    table.add(commands::command("task_handoff_reviewed", Mode::Async,
        [](std::shared_ptr<UpperLinks> const& links, std::string const& session, std::string const& handoff_id, std::string const& via) {
            // Three strings in a row: session, handoff id and via must keep this order in the
            // parameters, the descriptors and the call.
            return mark_handoff_reviewed(links->sessions_dir(), session, handoff_id, via);
        },
        commands::state<UpperLinks>("links"), commands::arg<std::string>("session"), commands::arg<std::string>("handoffId"),
        commands::arg<std::string>("via")));

    // worktrees/copy_verdict.cpp
    table.add(commands::command("record_worktree_tests", Mode::Sync,
        [](std::shared_ptr<UpperLinks> const& links, std::string const& path, bool passed) {
            // The roots are fetched for each call, because record_tests_result accepts only a copy
            // inside one of them and must compare with the present list.
            return record_tests_result(path, passed, links->task_roots());
        },
        commands::state<UpperLinks>("links"), commands::arg<std::string>("path"), commands::arg<bool>("passed")));
    // worktrees/merge_records.cpp
    table.add(commands::command("merged_copy", Mode::Sync, [](std::string const& path) { return read_merge_record(path); },
        commands::arg<std::string>("path")));

    // worktrees/repo_ready.cpp
    table.add(commands::command("repo_state", Mode::Async, [](std::string const& cwd) { return repo_readiness(cwd); },
        commands::arg<std::string>("cwd")));
    table.add(commands::command("prepare_repo", Mode::Async,
        [](std::string const& cwd, bool include_files) { return prepare_repo_ready(cwd, include_files); },
        commands::arg<std::string>("cwd"), commands::arg<bool>("includeFiles")));

    // worktrees/review.cpp
    table.add(commands::command("review_diff", Mode::Async, [](std::string const& cwd) { return review_diff_body(cwd); },
        commands::arg<std::string>("cwd")));
    // Unlike the other review commands, this one takes an address and no folder, so it does not
    // depend on a local project.
    table.add(commands::command("review_url", Mode::Async, [](std::string const& url) { return review_url_body(url); },
        commands::arg<std::string>("url")));
    // The number is an unsigned 32-bit value and is passed on together with the folder, as a pull
    // request number means something only within one repository.
    table.add(commands::command("review_pr", Mode::Async,
        [](std::string const& cwd, std::uint32_t number) { return review_pr_body(cwd, number); }, commands::arg<std::string>("cwd"),
        commands::arg<std::uint32_t>("number")));
    table.add(commands::command("list_prs", Mode::Async, [](std::string const& cwd) { return list_open_prs(cwd); },
        commands::arg<std::string>("cwd")));
    // worktrees/review_ledger.cpp
    table.add(commands::command("review_ledger", Mode::Async, [](std::string const& cwd) { return read_review_ledger(cwd); },
        commands::arg<std::string>("cwd")));
    // worktrees/origin_url.cpp
    table.add(commands::command("project_repo_url", Mode::Async, [](std::string const& cwd) { return project_origin_url(cwd); },
        commands::arg<std::string>("cwd")));
    table.add(commands::command("repo_name", Mode::Async, [](std::string const& cwd) { return repo_folder_name(cwd); },
        commands::arg<std::string>("cwd")));

    // worktrees/worktree_list.cpp
    table.add(commands::command("list_worktrees", Mode::Async, [](std::string const& repo) { return list_nestrel_worktrees(repo); },
        commands::arg<std::string>("repo")));
    // worktrees/wt_summary.cpp
    table.add(commands::command("worktree_summaries", Mode::Async, [](std::string const& repo) { return worktree_summaries_of(repo); },
        commands::arg<std::string>("repo")));
    // merge_worktree, discard_worktree and task_merge_info act on live tasks: tasks/commands.cpp.
}

}
