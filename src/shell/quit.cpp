/*
 * Carries out the end of the application: records window geometry, stops live tasks if the
 * settings say so, saves the task list and runs the registered last steps. Two run events lead
 * here, and a flag in the application state guards the work they share. The cause given to stopped
 * tasks comes from a file in the home folder.
 */
#include "shell/quit.h"

#include "base/clock.h"
#include "json/json.h"
#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "platform/required_state.h"
#include "shell/quit_records.h"
#include "shell/run_events.h"
#include "shell/settings.h"
#include "shell/task_registry_link.h"
#include "shell/task_windows.h"
#include "base/unicode_text.h"


#include <chrono>
#include <mutex>
#include <vector>

namespace ostley::shell {

namespace {

    constexpr std::uint64_t intent_window_seconds = 600;

    void run_final_exit_steps(platform::WebviewShell& app)
    {
        platform::required_state<FinalExitSteps>(app.state(), "shell::FinalExitSteps")->run(app);
    }

}

bool quit_flag(platform::WebviewShell& app)
{
    return platform::required_state<QuitFlag>(app.state(), "shell::QuitFlag")->is_set();
}

QuitCause read_quit_intent()
{
    return read_quit_intent_at(unix_seconds_now());
}

QuitCause read_quit_intent_at(std::uint64_t now)
{
    auto folder = platform::ostley_home();
    if (!folder)
        return QuitCause::Quit;
    auto file = *folder / "intent.json";
    std::optional<Intent> intent;
    if (auto bytes = platform::read_whole_file(file)) {
        if (auto read = json::from_text<Intent>(*bytes))
            intent = *read;
    }

    auto cause = QuitCause::Quit;
    Intent record { .kind = IntentKind::Quit, .at = now };
    if (intent && intent->kind == IntentKind::Shutdown) {
        // A time ahead of now counts as age 0, because the unsigned subtraction would wrap. A
        // shutdown noted at 1000 still counts at 1600, but not at 1601.
        auto age = intent->at > now ? 0 : now - intent->at;
        if (age <= intent_window_seconds) {
            cause = QuitCause::Shutdown;
            // Written back with its own time, so reading it does not extend the window. Otherwise
            // a Quit record replaces the file.
            record = *intent;
        }
    }
    (void)write_atomic(file, json::to_compact(record));
    return cause;
}

void on_quit(platform::WebviewShell& app)
{
    if (platform::required_state<QuitFlag>(app.state(), "shell::QuitFlag")->raise())
        return;
    for (auto const& label : app.window_labels())
        record_window_geometry(app, label);
    auto settings = read_settings(app);
    auto registry = task_registry(app);
    if (settings.stop_on_quit)
        registry->stop_live_tasks(app, read_quit_intent());
    registry->save_tasks_json();
}

void handle_run_event(platform::WebviewShell& app, platform::RunEvent& event)
{
    switch (event.kind) {
    case platform::RunEventKind::ExitRequested:
        on_quit(app);
        return;
    case platform::RunEventKind::Exit:
        // Covers an exit that no ExitRequested came before.
        on_quit(app);
        run_final_exit_steps(app);
        return;
    default:
        return;
    }
}

void FinalExitSteps::add(Step step)
{
    std::lock_guard lock(m_mutex);
    m_steps.push_back(std::move(step));
}

void FinalExitSteps::run(platform::WebviewShell& app) const
{
    std::vector<Step> steps;
    {
        // The steps run from a copy, outside the lock, so a step can call add without deadlock;
        // what it adds is not part of this run.
        std::lock_guard lock(m_mutex);
        steps = m_steps;
    }
    for (auto const& step : steps)
        step(app);
}

}
