#pragma once

// The clones in progress, kept in the application's managed state so that the final exit can end
// them: a clone's git would otherwise go on filling a folder that nobody will move into place.

#include "platform/webview_shell.h"
#include "worktrees/clone_progress.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>

namespace ostley::worktrees {

class CloneRuns {
public:
    // Counts one clone while it lives; its token says when to stop.
    class Hold {
    public:
        explicit Hold(CloneRuns& runs);
        ~Hold();
        Hold(Hold const&) = delete;
        Hold& operator=(Hold const&) = delete;
        std::stop_token token() const { return m_token; }

    private:
        CloneRuns& m_runs;
        std::stop_token m_token;
    };

    // Asks every clone, running or still to come, to stop, and waits at most `wait` for the
    // running ones to end their children and clear away their half folders.
    void stop_all(std::chrono::milliseconds wait);

private:
    std::stop_source m_stop;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_running { 0 };
};

// The sink of one clone: each report becomes a `clone-progress` event to every window.
CloneProgressSink report_clone_progress(platform::WebviewShell& app, std::string url);

// The `clone_repo` command: the clone under a hold of the running clones.
Result<std::string> clone_repo(platform::WebviewShell& app, CloneRuns& runs, CloneRequest const& request);

}
