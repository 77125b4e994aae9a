/*
 * Builds the program's one command table on first use by letting each subsystem add its entries,
 * then returns that same constant table.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::commands {

CommandTable const& command_table()
{
    // Registration order is free, since `add` sorts by name; a name used twice aborts here.
    static CommandTable const table = [] {
        CommandTable t;
        shell::register_commands(t);
        signin::register_commands(t);
        tools::register_commands(t);
        tasks::register_commands(t);
        worktrees::register_commands(t);
        sessions::register_commands(t);
        orchestration::register_commands(t);
        analysis::register_commands(t);
        preview::register_commands(t);
        hygiene::register_commands(t);
        actions::register_commands(t);
        return t;
    }();
    return table;
}

}
