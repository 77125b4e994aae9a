/*
 * Keeps a mutex-guarded list of the clones in progress, so that another thread can stop them.
 * clone_repo joins the list through a Hold, hands the hold's token to the clone and leaves the
 * list when the hold is destroyed. cancel and stop_all only raise stop requests.
 */
#include "worktrees/clone_runs.h"

#include "worktrees/clone_records.h"

namespace ostley::worktrees {

CloneRuns::Hold::Hold(CloneRuns& runs, std::string url)
    : m_runs(runs)
{
    std::lock_guard lock(m_runs.m_mutex);
    // A list iterator stays valid while other holds come and go, so the destructor can erase
    // exactly this run.
    m_run = m_runs.m_runs.insert(m_runs.m_runs.end(), Run { std::move(url), {} });
    // A clone asked for while the program ends is stopped before it starts.
    if (m_runs.m_stopping)
        m_run->stop.request_stop();
    m_token = m_run->stop.get_token();
}

CloneRuns::Hold::~Hold()
{
    std::lock_guard lock(m_runs.m_mutex);
    m_runs.m_runs.erase(m_run);
    m_runs.m_idle.notify_all();
}

void CloneRuns::stop_all(std::chrono::milliseconds wait)
{
    // The wait releases the mutex, which ~Hold needs in order to leave the list and wake this
    // thread.
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    for (auto& run : m_runs)
        run.stop.request_stop();
    m_idle.wait_for(lock, wait, [this] { return m_runs.empty(); });
}

bool CloneRuns::cancel(std::string_view url)
{
    std::lock_guard lock(m_mutex);
    bool any = false;
    for (auto& run : m_runs) {
        // The loop goes on after a match, since two clones may share one URL.
        if (run.url == url) {
            run.stop.request_stop();
            any = true;
        }
    }
    return any;
}

CloneProgressSink report_clone_progress(platform::WebviewShell& app, std::string url)
{
    return [&app, url = std::move(url)](CloneProgress const& report) {
        // overall stands before pct here, the reverse of CloneProgress; both are 8-bit numbers, so
        // a swap would compile unnoticed.
        app.emit("clone-progress", json::to_compact(CloneProgressEvent { report.overall, report.pct, report.phase, url }));
    };
}

Result<std::string> clone_repo(platform::WebviewShell& app, CloneRuns& runs, CloneRequest const& request)
{
    CloneRuns::Hold hold(runs, request.url);
    return clone_repository(request, report_clone_progress(app, request.url), hold.token());
}

bool clone_cancel(CloneRuns& runs, std::string_view url)
{
    return runs.cancel(url);
}

}
