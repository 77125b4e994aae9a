#pragma once

// Quitting: whichever of the exit request and the final exit comes first runs the quit routine once;
// the final exit then runs its clean-up steps (the preview servers and apps end, the pending trash is
// committed).

#include "platform/webview_shell.h"
#include "shell/task_registry_link.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace ostley::shell {

// Set once, by the first `on_quit`; windows destroyed after it keep their recorded geometry. The
// application keeps one under management.
class QuitFlag {
public:
    bool is_set() const { return m_set.load(); }
    // Sets the flag; true when it was set already.
    bool raise() { return m_set.exchange(true); }

private:
    std::atomic<bool> m_set { false };
};

// The application's flag.
bool quit_flag(platform::WebviewShell& app);

// Records the task windows' geometry, stops the running tasks when the settings ask for it and saves
// the task table. Only the first call acts.
void on_quit(platform::WebviewShell& app);

// The cause of tasks stopped at this quit, from ~/.nestrel/ostley/intent.json, which it rewrites:
// a shutdown for a shutdown intent at most ten minutes old (kept as it is), else a quit (the file
// then records this quit).
QuitCause read_quit_intent();
// The same at the time `now` (seconds since 1970).
QuitCause read_quit_intent_at(std::uint64_t now);

// The clean-ups of the final exit, run in the order added. Start-up puts them under management with
// the ends of the preview servers and apps first; subsystems add their own as they start (the trash
// commits what is still pending).
class FinalExitSteps {
public:
    using Step = std::function<void(platform::WebviewShell&)>;
    void add(Step step);
    void run(platform::WebviewShell& app) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Step> m_steps;
};

}
