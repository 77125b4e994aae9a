#include "app/startup.h"

#include "actions/action_slots.h"
#include "app/command_table.h"
#include "analysis/workspace_cache.h"
#include "base/clock.h"
#include "commands/command_threads.h"
#include "hygiene/daily.h"
#include "hygiene/pending_trash.h"
#include "hygiene/task_trash.h"
#include "hygiene/trash_reaper.h"
#include "orchestration/gates_confirmation.h"
#include "orchestration/plan_read.h"
#include "orchestration/review_blocks.h"
#include "platform/required_state.h"
#include "preview/browser.h"
#include "preview/desktop_apps.h"
#include "preview/preview_serve.h"
#include "preview/server_records.h"
#include "sessions/ask_session.h"
#include "sessions/external_history.h"
#include "sessions/history_actions.h"
#include "sessions/session_caches.h"
#include "sessions/session_store.h"
#include "shell/quit.h"
#include "shell/settings.h"
#include "shell/task_notifications.h"
#include "shell/task_registry_link.h"
#include "shell/window_state.h"
#include "signin/signin_state.h"
#include "tasks/live_task_table.h"
#include "tasks/task_roots.h"
#include "tasks/task_runtime.h"
#include "tools/scanner_decisions.h"
#include "worktrees/clone_runs.h"
#include "worktrees/merges.h"
#include "worktrees/upper_links.h"

namespace ostley::app {

namespace {

    // Tasks that may still change files: a switch of their folder's branch would pull it from under them.
    bool may_change_files(tasks::TaskStatus status)
    {
        using tasks::TaskStatus;
        return status == TaskStatus::Running || status == TaskStatus::NeedsYou || status == TaskStatus::Waiting
            || status == TaskStatus::Paused;
    }

    worktrees::UpperLinks worktree_links(std::shared_ptr<tasks::TaskRuntime> const& runtime)
    {
        worktrees::UpperLinks links;
        links.active_tasks = [runtime] {
            std::vector<worktrees::ActiveTask> active;
            for (auto const& task : runtime->live_tasks.list()) {
                if (may_change_files(task.attention.status))
                    active.push_back({ task.live.prompt, task.live.workspace });
            }
            return active;
        };
        links.known_task_roots = [runtime] { return tasks::known_task_roots(*runtime); };
        links.agent_sessions_dir = [] { return sessions::agent_sessions_dir(); };
        return links;
    }

    template<typename T>
    Result<void> manage_new(platform::ManagedState& state, std::string_view type_name)
    {
        return state.manage(std::make_shared<T>(), type_name);
    }

    template<typename S>
    S& required_state(platform::WebviewShell& app, char const* type_name)
    {
        return *platform::required_state<S>(app.state(), type_name);
    }

    // The final exit ends the preview servers and apps, commits the pending trash and stops the clones
    // still running.
    std::shared_ptr<shell::FinalExitSteps> final_exit_steps()
    {
        auto steps = std::make_shared<shell::FinalExitSteps>();
        steps->add([](platform::WebviewShell& app) {
            browser::stop_all_web_servers(required_state<browser::WebServers>(app, "browser::WebServers"));
        });
        steps->add([](platform::WebviewShell& app) {
            desktop_apps::stop_all_desktop_apps(required_state<desktop_apps::DesktopApps>(app, "desktop_apps::DesktopApps"));
        });
        steps->add([](platform::WebviewShell& app) {
            hygiene::flush_pending_trash(required_state<hygiene::PendingTrash>(app, "hygiene::PendingTrash"), tasks::task_runtime(app).live_tasks);
        });
        steps->add([](platform::WebviewShell& app) { required_state<hygiene::DailyHygiene>(app, "hygiene::DailyHygiene").stop(); });
        steps->add([](platform::WebviewShell& app) {
            required_state<worktrees::CloneRuns>(app, "worktrees::CloneRuns").stop_all(std::chrono::seconds(3));
        });
        return steps;
    }

    // A task that continues another tool's session starts from that transcript's tail.
    std::vector<json::Value> external_transcript_tail(std::string_view source, std::filesystem::path const& path)
    {
        std::vector<json::Value> messages;
        for (auto const& entry : sessions::external_transcript_tail(source, path))
            messages.push_back(json::to_value(entry));
        return messages;
    }

    // A merge passes the review-blocks gate before it merges and carries the task's plans after.
    worktrees::MergeSteps merge_steps()
    {
        return {
            .review_gate = [](std::string_view copy, std::string_view commit) { return orchestration::review_blocks_gate(copy, commit); },
            .carry_plans = [](std::string_view copy, std::string_view project) { orchestration::read_task_plans(copy, project); },
        };
    }

    // An own session moved into the session trash, undoable for a moment under `undo_key`.
    sessions::SessionTrash session_trash(std::shared_ptr<hygiene::PendingTrash> pending)
    {
        return { [pending](std::string_view id, std::string const& undo_key) {
            auto dirs = hygiene::session_trash_dirs();
            if (!dirs)
                return false;
            auto staged = hygiene::stage_session_into_trash(dirs->first, dirs->second, id, unix_millis_now());
            if (!staged)
                return false;
            pending->add(undo_key, { std::move(*staged) }, unix_millis_now());
            return true;
        } };
    }

}

Result<void> manage_app_state(platform::ManagedState& state)
{
    auto runtime = std::make_shared<tasks::TaskRuntime>(external_transcript_tail);
    TRY(state.manage(runtime, "tasks::TaskRuntime"));
    // The windows' focus, views and framed pages, and the user's settings as last read or stored.
    auto windows = std::make_shared<shell::Windows>();
    TRY(state.manage(windows, "shell::Windows"));
    TRY(manage_new<shell::SettingsCache>(state, "shell::SettingsCache"));
    // Whether the quit has begun, where the shell finds the task registry, and where the task
    // notifications go.
    TRY(manage_new<shell::QuitFlag>(state, "shell::QuitFlag"));
    TRY(manage_new<shell::TaskRegistrySlot>(state, "shell::TaskRegistrySlot"));
    TRY(manage_new<shell::TaskNotifier>(state, "shell::TaskNotifier"));
    // The sign-in in progress, one at a time, and the key the credential store refused.
    TRY(manage_new<signin::SigninState>(state, "signin::SigninState"));
    TRY(manage_new<ask_session::AskProcs>(state, "ask_session::AskProcs"));
    TRY(manage_new<browser::WebServers>(state, "browser::WebServers"));
    TRY(manage_new<desktop_apps::DesktopApps>(state, "desktop_apps::DesktopApps"));
    TRY(manage_new<preview_serve::PreviewRoots>(state, "preview_serve::PreviewRoots"));
    TRY(manage_new<worktrees::CloneRuns>(state, "worktrees::CloneRuns"));
    TRY(state.manage(std::make_shared<worktrees::UpperLinks>(worktree_links(runtime)), "worktrees::UpperLinks"));
    // The writers of two user files that several calls may change at once.
    TRY(manage_new<tools::ScannerDecisionStore>(state, "tools::ScannerDecisionStore"));
    TRY(manage_new<orchestration::GateConfirmations>(state, "orchestration::GateConfirmations"));
    // What the workspace map keeps between two scans.
    TRY(manage_new<analysis::WorkspaceScanCache>(state, "analysis::WorkspaceScanCache"));
    TRY(manage_new<sessions::SessionCaches>(state, "sessions::SessionCaches"));
    // The deploy run or rollback in progress and the GitHub sign-in in progress, one of each at a time.
    TRY(manage_new<actions::DeploySlot>(state, "actions::DeploySlot"));
    TRY(manage_new<actions::GithubLoginSlot>(state, "actions::GithubLoginSlot"));
    TRY(state.manage(std::make_shared<commands::CommandTable>(build_command_table()), "commands::CommandTable"));
    TRY(manage_new<commands::WorkUnderWay>(state, "commands::WorkUnderWay"));
    TRY(manage_new<commands::CommandThreads>(state, "commands::CommandThreads"));
    TRY(state.manage(final_exit_steps(), "shell::FinalExitSteps"));
    TRY(state.manage(std::make_shared<hygiene::DailyHygiene>(runtime, windows), "hygiene::DailyHygiene"));
    TRY(state.manage(std::make_shared<worktrees::Merges>(merge_steps()), "worktrees::Merges"));
    // What was discarded within the undo window, for the task copies and the sessions alike.
    auto pending_trash = std::make_shared<hygiene::PendingTrash>();
    TRY(state.manage(pending_trash, "hygiene::PendingTrash"));
    TRY(state.manage(std::make_shared<hygiene::TrashReaper>(runtime, pending_trash), "hygiene::TrashReaper"));
    TRY(state.manage(std::shared_ptr<tasks::CopyTrash>(std::make_shared<hygiene::TaskCopyTrash>(pending_trash)), "tasks::CopyTrash"));
    TRY(state.manage(std::make_shared<sessions::SessionTrash>(session_trash(pending_trash)), "sessions::SessionTrash"));
    return {};
}

void link_subsystems(platform::ManagedState& state)
{
    platform::required_state<shell::TaskRegistrySlot>(state, "shell::TaskRegistrySlot")
        ->set(std::make_shared<tasks::LiveTaskTable>(state.get<tasks::TaskRuntime>()));
}

Result<void> prepare_headless(platform::WebviewShell& shell)
{
    TRY(manage_app_state(shell.state()));
    link_subsystems(shell.state());
    // As the window's start does: a headless run is an instance of the program like any other.
    preview::end_servers_of_ended_instances();
    return {};
}

}
