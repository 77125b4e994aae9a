#pragma once

namespace ostley::commands {
class CommandTable;
}

namespace ostley::tasks {

// The commands that read a task's run back: its view and its diff.
void register_view_commands(commands::CommandTable& table);

}
