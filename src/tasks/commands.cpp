#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "tasks/restored_tasks.h"
#include "tasks/task_cmd.h"
#include "tasks/task_launch.h"
#include "tasks/task_registry.h"
#include "tasks/view_commands.h"

namespace ostley::tasks {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    table.add(commands::command("list_live_tasks", Mode::Sync, [] { return collect_live_tasks(); }));
    table.add(commands::command("list_restored_tasks", Mode::Sync, [] { return list_restored_tasks(); }));
    table.add(commands::command("run_task", Mode::Async,
        [](platform::WebviewShell& app, TaskSpec spec) { return run_task(app, std::move(spec)); },
        commands::app(), commands::arg<TaskSpec>("spec")));
    table.add(commands::command("task_command", Mode::Async,
        [](platform::WebviewShell& app, TaskCommandReq const& req) { return task_command(app, req); },
        commands::app(), commands::arg<TaskCommandReq>("req")));

    register_view_commands(table);
}

}
