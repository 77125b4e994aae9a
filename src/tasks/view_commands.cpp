#include "tasks/view_commands.h"

#include "commands/dispatcher.h"
#include "tasks/task_view.h"

namespace ostley::tasks {

void register_view_commands(commands::CommandTable& table)
{
    using commands::arg;
    using commands::Mode;
    table.add(commands::command("task_view", Mode::Async, [](std::string task_id) { return task_view(task_id); }, arg<std::string>("taskId")));
}

}
