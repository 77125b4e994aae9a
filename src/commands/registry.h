/*
 * Declares the register_commands function of each listed subsystem, so that code filling a command
 * table needs no subsystem headers. The functions share one name and signature and are told apart
 * by namespace alone.
 */
#pragma once

namespace ostley::commands {
// The forward declaration is enough because the table is passed by reference; callers need the
// full type.
class CommandTable;
}

// Each subsystem declares its commands in its own commands.cpp.
namespace ostley::shell {
void register_commands(commands::CommandTable&);
}
namespace ostley::signin {
void register_commands(commands::CommandTable&);
}
namespace ostley::tools {
void register_commands(commands::CommandTable&);
}
namespace ostley::tasks {
void register_commands(commands::CommandTable&);
}
namespace ostley::worktrees {
void register_commands(commands::CommandTable&);
}
namespace ostley::sessions {
void register_commands(commands::CommandTable&);
}
namespace ostley::orchestration {
void register_commands(commands::CommandTable&);
}
namespace ostley::analysis {
void register_commands(commands::CommandTable&);
}
namespace ostley::preview {
void register_commands(commands::CommandTable&);
}
namespace ostley::hygiene {
void register_commands(commands::CommandTable&);
}
namespace ostley::actions {
void register_commands(commands::CommandTable&);
}
