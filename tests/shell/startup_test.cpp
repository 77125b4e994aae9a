/*
 * Checks how the application's shared state is put together at start, using a headless shell and a
 * temporary home. State objects are registered by type, each type once, and a separate linking
 * step then lets the shell's window code see the live tasks. The tests cover both steps, including
 * what the shell answers between them.
 */
#include "app/startup.h"
#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "hygiene/task_trash.h"
#include "orchestration/gates_confirmation.h"
#include "preview/browser.h"
#include "preview/desktop_apps.h"
#include "preview/preview_serve.h"
#include "sessions/ask_session.h"
#include "shell/quit.h"
#include "shell/settings.h"
#include "shell/task_notifications.h"
#include "shell/task_registry_link.h"
#include "shell/task_windows.h"
#include "shell/window_state.h"
#include "signin/signin_state.h"
#include "tasks/task_runtime.h"
#include "tools/scanner_decisions.h"
#include "worktrees/merges.h"
#include "temp_home.h"

using namespace ostley;

namespace {

class Startup : public TempHome { };

}

TEST_F(Startup, TheSharedStateIsManagedOnce)
{
    commands::HeadlessShell app;
    ASSERT_TRUE(app::prepare_headless(app));
    auto& state = app.state();
    // Objects are looked up by their type, so each of these lines fails by itself if start-up no
    // longer registers that one.
    EXPECT_TRUE(state.get<tasks::TaskRuntime>());
    EXPECT_TRUE(state.get<ask_session::AskProcs>());
    EXPECT_TRUE(state.get<browser::WebServers>());
    EXPECT_TRUE(state.get<desktop_apps::DesktopApps>());
    EXPECT_TRUE(state.get<preview_serve::PreviewRoots>());
    EXPECT_TRUE(state.get<tools::ScannerDecisionStore>());
    EXPECT_TRUE(state.get<orchestration::GateConfirmations>());
    EXPECT_TRUE(state.get<commands::CommandTable>());
    EXPECT_TRUE(state.get<shell::FinalExitSteps>());
    EXPECT_TRUE(state.get<worktrees::Merges>());
    EXPECT_TRUE(state.get<tasks::CopyTrash>());
    EXPECT_TRUE(state.get<shell::Windows>());
    EXPECT_TRUE(state.get<shell::SettingsCache>());
    EXPECT_TRUE(state.get<shell::QuitFlag>());
    EXPECT_TRUE(state.get<shell::TaskRegistrySlot>());
    EXPECT_TRUE(state.get<shell::TaskNotifier>());
    EXPECT_TRUE(state.get<signin::SigninState>());

    // prepare_headless has registered everything already, so a second pass must report an error
    // instead of replacing live state.
    auto again = app::manage_app_state(state);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "state for type tasks::TaskRuntime is already managed");
}

TEST_F(Startup, TheShellReachesTheLiveTasksOnlyOnceLinked)
{
    commands::HeadlessShell app;
    // Registers the state without linking it, unlike prepare_headless above; the test depends on
    // that gap.
    ASSERT_TRUE(app::manage_app_state(app.state()));
    tasks::LiveTask task;
    task.live = { .task_id = "t1", .prompt = "Add a search box", .cwd = "/w/shop" };
    tasks::task_runtime(app).live_tasks.insert(task);

    // The task is in the runtime's table, yet the shell cannot reach it before the link.
    EXPECT_EQ(shell::task_title_parts(app, "t1"), std::nullopt);

    app::link_subsystems(app.state());
    // The first part is the last folder of the task's cwd, /w/shop, and the second is its prompt.
    EXPECT_EQ(shell::task_title_parts(app, "t1"), (std::pair<std::string, std::string> { "shop", "Add a search box" }));

    // The windows of the linked table's tasks are the ones kept.
    ASSERT_TRUE(shell::open_task_window(app, "t1"));
    // Read back through the shell's own registry, which shows that opening the window recorded it
    // with the task.
    auto windows = shell::task_registry(app)->live_task_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].task_id, "t1");
    EXPECT_EQ(windows[0].window.label, "task-t1");
    // Opening the window also saved the table, inside the temporary home.
    EXPECT_TRUE(std::filesystem::exists(ostley_dir() / "tasks.json"));
}
