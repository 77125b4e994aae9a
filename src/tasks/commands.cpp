#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "tasks/restored_tasks.h"
#include "tasks/task_cmd.h"
#include "tasks/task_diff.h"
#include "tasks/task_launch.h"
#include "tasks/task_registry.h"
#include "tasks/task_view.h"

namespace ostley::tasks {

using commands::arg;
using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // tasks/task_registry.cpp
    table.add(commands::command("list_live_tasks", Mode::Sync, [] { return collect_live_tasks(); }));
    // tasks/restored_tasks.cpp
    table.add(commands::command("list_restored_tasks", Mode::Sync, [] { return list_restored_tasks(); }));
    // tasks/task_launch.cpp
    table.add(commands::command("run_task", Mode::Async,
        [](platform::WebviewShell& app, TaskSpec spec) { return run_task(app, std::move(spec)); },
        commands::app(), arg<TaskSpec>("spec")));
    // tasks/task_cmd.cpp
    table.add(commands::command("task_command", Mode::Async,
        [](platform::WebviewShell& app, TaskCommandReq const& req) { return task_command(app, req); },
        commands::app(), arg<TaskCommandReq>("req")));
    // tasks/task_view.cpp
    table.add(commands::command("task_view", Mode::Async, [](std::string task_id) { return task_view(task_id); }, arg<std::string>("taskId")));
    // tasks/task_diff.cpp
    table.add(commands::command("task_diff", Mode::Async, &task_diff, arg<std::string>("cwd"),
        arg<std::vector<std::string>>("touched"), arg<std::optional<std::string>>("mergeSha")));
}

}
