#pragma once

// Quitting: whichever of the exit request and the final exit comes first runs the quit routine once;
// the final exit then ends the preview servers and apps and commits the pending trash.

#include "platform/webview_shell.h"
#include "tasks/task_records.h"

#include <functional>
#include <optional>

namespace ostley::shell {

// Set once, by the first `on_quit`; windows destroyed after it keep their recorded geometry.
bool quit_flag();

// Records the task windows' geometry, stops the running tasks when the settings ask for it and saves
// the task table. Only the first call acts.
void on_quit(platform::WebviewShell& app);

// The stop cause of tasks stopped at this quit, from ~/.nestrel/ostley/intent.json, which it
// rewrites: "quit" for a shutdown intent at most ten minutes old (kept as it is), else none (the
// file then records this quit).
std::optional<tasks::TaskStopCause> read_quit_intent();
// The same at the time `now` (seconds since 1970).
std::optional<tasks::TaskStopCause> read_quit_intent_at(std::uint64_t now);

// A clean-up of the final exit, run once the preview servers and apps are stopped. Subsystems add
// their own at start-up (the trash commits what is still pending); the steps run in the order added.
void add_final_exit_step(std::function<void(platform::WebviewShell&)> step);

namespace detail {
void reset_quit_flag();
void clear_final_exit_steps();
}

}
