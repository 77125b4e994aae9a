#pragma once

// The program's command table: every subsystem's commands, each declared in its own commands.cpp.
// Start-up puts it under management, where the dispatcher finds it.

#include "commands/dispatcher.h"

namespace ostley::app {

commands::CommandTable build_command_table();

}
