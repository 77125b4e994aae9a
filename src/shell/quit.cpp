#include "shell/quit.h"

#include "json/json.h"
#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "preview/browser.h"
#include "preview/desktop_apps.h"
#include "shell/quit_records.h"
#include "shell/run_events.h"
#include "shell/settings.h"
#include "shell/task_registry_link.h"
#include "shell/task_windows.h"
#include "shell/unicode_text.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace ostley::shell {

namespace {

    constexpr std::uint64_t intent_window_seconds = 600;

    std::atomic<bool> quitting { false };

    std::mutex steps_mutex;
    std::vector<std::function<void(platform::WebviewShell&)>> added_steps;

    std::uint64_t now_seconds()
    {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        return seconds < 0 ? 0 : std::uint64_t(seconds);
    }

    template<typename S>
    std::shared_ptr<S> required_state(platform::WebviewShell& app, char const* type_name)
    {
        auto state = app.state().get<S>();
        if (!state) {
            fmt::print(stderr, "state() called before manage() for {}\n", type_name);
            std::abort();
        }
        return state;
    }

    void run_final_exit_steps(platform::WebviewShell& app)
    {
        // Both states are registered at start-up; their absence is a fault of the program itself.
        browser::stop_all_web_servers(*required_state<browser::WebServers>(app, "browser::WebServers"));
        desktop_apps::stop_all_desktop_apps(*required_state<desktop_apps::DesktopApps>(app, "desktop_apps::DesktopApps"));
        std::vector<std::function<void(platform::WebviewShell&)>> steps;
        {
            std::lock_guard lock(steps_mutex);
            steps = added_steps;
        }
        for (auto const& step : steps)
            step(app);
    }

}

bool quit_flag()
{
    return quitting.load();
}

std::optional<tasks::TaskStopCause> read_quit_intent()
{
    return read_quit_intent_at(now_seconds());
}

std::optional<tasks::TaskStopCause> read_quit_intent_at(std::uint64_t now)
{
    auto folder = platform::ostley_home();
    if (!folder)
        return std::nullopt;
    auto file = *folder / "intent.json";
    std::optional<Intent> intent;
    if (auto bytes = read_whole_file(file)) {
        if (auto read = json::from_text<Intent>(*bytes))
            intent = *read;
    }

    std::optional<tasks::TaskStopCause> cause;
    Intent record { .kind = IntentKind::Quit, .at = now };
    if (intent && intent->kind == IntentKind::Shutdown) {
        auto age = intent->at > now ? 0 : now - intent->at;
        if (age <= intent_window_seconds) {
            cause = tasks::TaskStopCause::Quit;
            record = *intent;
        }
    }
    (void)write_atomic(file, json::to_compact(record));
    return cause;
}

void on_quit(platform::WebviewShell& app)
{
    if (quitting.exchange(true))
        return;
    for (auto const& label : app.window_labels())
        record_window_geometry(app, label);
    auto settings = read_settings();
    auto registry = task_registry();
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
        on_quit(app);
        run_final_exit_steps(app);
        return;
    default:
        return;
    }
}

void add_final_exit_step(std::function<void(platform::WebviewShell&)> step)
{
    std::lock_guard lock(steps_mutex);
    added_steps.push_back(std::move(step));
}

namespace detail {
void reset_quit_flag()
{
    quitting.store(false);
}

void clear_final_exit_steps()
{
    std::lock_guard lock(steps_mutex);
    added_steps.clear();
}
}

}
