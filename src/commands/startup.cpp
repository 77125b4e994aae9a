/*
 * Builds the shared objects that commands look up and connects subsystems through callbacks.
 * manage_app_state fills a ManagedState, link_subsystems installs hooks through free functions of
 * the shell and tasks namespaces, and prepare_headless runs the two in that order. The lambdas let
 * worktrees and tasks code reach other subsystems through plain function values.
 */
#include "commands/startup.h"

#include "orchestration/gates_confirmation.h"
#include "preview/browser.h"
#include "preview/desktop_apps.h"
#include "preview/preview_serve.h"
#include "sessions/ask_session.h"
#include "sessions/external_history.h"
#include "sessions/session_caches.h"
#include "sessions/session_store.h"
#include "shell/live_task_table.h"
#include "shell/task_registry_link.h"
#include "tasks/live_tasks.h"
#include "tasks/task_launch.h"
#include "tasks/task_roots.h"
#include "tasks/task_slots.h"
#include "tools/scanner_decisions.h"
#include "worktrees/clone_runs.h"
#include "worktrees/upper_links.h"

namespace ostley::commands {

namespace {

    // Tasks that may still change files: a switch of their folder's branch would pull it from under them.
    bool may_change_files(tasks::TaskStatus status)
    {
        using tasks::TaskStatus;
        // A task that waits or is paused can go on writing later, so it counts like a running one.
        // A status not named here counts as leaving files alone, so a new one needs a decision
        // here.
        return status == TaskStatus::Running || status == TaskStatus::NeedsYou || status == TaskStatus::Waiting
            || status == TaskStatus::Paused;
    }

    worktrees::UpperLinks worktree_links()
    {
        worktrees::UpperLinks links;
        // The lambdas capture nothing and ask at call time, so the links stay valid after this
        // function returns and see the tasks of that moment, not those of start-up.
        links.active_tasks = [] {
            std::vector<worktrees::ActiveTask> active;
            for (auto const& task : tasks::live_task_list()) {
                if (may_change_files(task.attention.status))
                    active.push_back({ task.live.prompt, task.live.workspace });
            }
            return active;
        };
        links.known_task_roots = [] { return tasks::known_task_roots(); };
        links.agent_sessions_dir = [] { return sessions::agent_sessions_dir(); };
        return links;
    }

    template<typename T>
    Result<void> manage_new(platform::ManagedState& state, std::string_view type_name)
    {
        // Nothing ties the name to T, so callers must keep the string and the template argument in
        // step.
        return state.manage(std::make_shared<T>(), type_name);
    }

}

Result<void> manage_app_state(platform::ManagedState& state)
{
    // The first failure ends the function, and objects managed before it stay in the state.
    TRY(manage_new<task_slots::Running>(state, "task_slots::Running"));
    TRY(manage_new<task_slots::Stdins>(state, "task_slots::Stdins"));
    TRY(manage_new<ask_session::AskProcs>(state, "ask_session::AskProcs"));
    TRY(manage_new<browser::WebServers>(state, "browser::WebServers"));
    TRY(manage_new<desktop_apps::DesktopApps>(state, "desktop_apps::DesktopApps"));
    TRY(manage_new<preview_serve::PreviewRoots>(state, "preview_serve::PreviewRoots"));
    TRY(manage_new<worktrees::CloneRuns>(state, "worktrees::CloneRuns"));
    // Made by hand because manage_new default-constructs, which would leave the link functions
    // unset.
    TRY(state.manage(std::make_shared<worktrees::UpperLinks>(worktree_links()), "worktrees::UpperLinks"));
    // The writers of two user files that several calls may change at once.
    TRY(manage_new<tools::ScannerDecisionStore>(state, "tools::ScannerDecisionStore"));
    TRY(manage_new<orchestration::GateConfirmations>(state, "orchestration::GateConfirmations"));
    TRY(manage_new<sessions::SessionCaches>(state, "sessions::SessionCaches"));
    return {};
}

void link_subsystems()
{
    shell::set_task_registry(std::make_shared<shell::LiveTaskTable>());
    // A task that continues another tool's session starts from that transcript's tail.
    tasks::set_transcript_reader([](std::string_view source, std::filesystem::path const& path) {
        // Entries become JSON values in the order of the tail, so the tasks side needs no sessions
        // type; an empty tail gives an empty list.
        std::vector<json::Value> messages;
        for (auto const& entry : sessions::external_transcript_tail(source, path))
            messages.push_back(json::to_value(entry));
        return messages;
    });
}

Result<void> prepare_headless(platform::WebviewShell& shell)
{
    TRY(manage_app_state(shell.state()));
    // Reached only when all the state is managed, so a failed preparation installs no hooks.
    link_subsystems();
    return {};
}

}
