#pragma once

// The finished tasks of the live-task table as the page rebuilds its list from them.

#include "tasks/live_task.h"
#include "tasks/live_tasks.h"
#include "tasks/task_event_records.h"

#include <vector>

namespace ostley::tasks {

RestoredTask restored_task(LiveTask const& task);

// The done, failed, stopped and paused tasks, newest first.
std::vector<RestoredTask> list_restored_tasks(LiveTasks const& live_tasks);

}
