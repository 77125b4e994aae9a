#include "commands/dispatcher.h"
#include "tasks/view_commands.h"

namespace ostley::tasks {

void register_view_commands(commands::CommandTable&)
{
}

}
