#pragma once

// The clones in progress, kept in the application's managed state so that the final exit can end
// them: a clone's git would otherwise go on filling a folder that nobody will move into place.

#include "platform/webview_shell.h"
#include "worktrees/clone_progress.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>

namespace ostley::worktrees {

class CloneRuns {
public:
    struct Run {
        std::string url;
        std::stop_source stop;
    };

    // Counts one clone of `url` while it lives; its token says when to stop.
    class Hold {
    public:
        Hold(CloneRuns& runs, std::string url);
        ~Hold();
        Hold(Hold const&) = delete;
        Hold& operator=(Hold const&) = delete;
        std::stop_token token() const { return m_token; }

    private:
        CloneRuns& m_runs;
        std::list<Run>::iterator m_run;
        std::stop_token m_token;
    };

    // Asks every clone, running or still to come, to stop, and waits at most `wait` for the
    // running ones to end their children and clear away their half folders.
    void stop_all(std::chrono::milliseconds wait);

    // Asks the running clones of `url` to stop; each then ends its child and removes its half
    // folder before its command answers. False when none of that URL was running.
    bool cancel(std::string_view url);

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::list<Run> m_runs;
    bool m_stopping { false };
};

// The sink of one clone: each report becomes a `clone-progress` event to every window.
CloneProgressSink report_clone_progress(platform::WebviewShell& app, std::string url);

// The `clone_repo` command: the clone under a hold of the running clones.
Result<std::string> clone_repo(platform::WebviewShell& app, CloneRuns& runs, CloneRequest const& request);

// The `clone_cancel` command: stops the running clones of that URL, as `clone_repo` was given it.
bool clone_cancel(CloneRuns& runs, std::string_view url);

}
