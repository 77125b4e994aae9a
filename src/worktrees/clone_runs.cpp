#include "worktrees/clone_runs.h"

#include "worktrees/clone_records.h"

namespace ostley::worktrees {

CloneRuns::Hold::Hold(CloneRuns& runs)
    : m_runs(runs)
    , m_token(runs.m_stop.get_token())
{
    std::lock_guard lock(m_runs.m_mutex);
    ++m_runs.m_running;
}

CloneRuns::Hold::~Hold()
{
    std::lock_guard lock(m_runs.m_mutex);
    --m_runs.m_running;
    m_runs.m_idle.notify_all();
}

void CloneRuns::stop_all(std::chrono::milliseconds wait)
{
    m_stop.request_stop();
    std::unique_lock lock(m_mutex);
    m_idle.wait_for(lock, wait, [this] { return m_running == 0; });
}

CloneProgressSink report_clone_progress(platform::WebviewShell& app, std::string url)
{
    return [&app, url = std::move(url)](CloneProgress const& report) {
        app.emit("clone-progress", json::to_compact(CloneProgressEvent { report.overall, report.pct, report.phase, url }));
    };
}

Result<std::string> clone_repo(platform::WebviewShell& app, CloneRuns& runs, CloneRequest const& request)
{
    CloneRuns::Hold hold(runs);
    return clone_repository(request, report_clone_progress(app, request.url), hold.token());
}

}
