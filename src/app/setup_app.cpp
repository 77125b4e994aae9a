#include "app/setup_app.h"

#include "hygiene/daily.h"
#include "hygiene/trash_reaper.h"
#include "orchestration/review_blocks.h"
#include "platform/start_trace.h"
#include "preview/server_records.h"
#include "shell/task_windows.h"
#include "tasks/task_restore.h"
#include "tasks/task_runtime.h"

namespace ostley::app {

Result<void> setup_app(platform::WebviewShell& app)
{
    // The task table comes back first, so the windows reopened are those of the restored table.
    tasks::load_saved_tasks(tasks::task_runtime(app));
    platform::start_mark("tasks restored");
    shell::restore_task_windows(app);
    platform::start_mark("task windows restored");
    orchestration::install_review_blocks_checker(app.resource_folder());
    platform::start_mark("review checker installed");
    // Preview servers that an instance killed before it could stop them would keep their ports.
    preview::end_servers_of_ended_instances();
    platform::start_mark("ended servers stopped");
    if (auto daily = app.state().get<hygiene::DailyHygiene>())
        daily->start();
    if (auto reaper = app.state().get<hygiene::TrashReaper>())
        reaper->start();
    return {};
}

}
