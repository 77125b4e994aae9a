#include "app/command_table.h"

#include "commands/registry.h"

namespace ostley::app {

commands::CommandTable build_command_table()
{
    commands::CommandTable table;
    shell::register_commands(table);
    signin::register_commands(table);
    tools::register_commands(table);
    tasks::register_commands(table);
    worktrees::register_commands(table);
    sessions::register_commands(table);
    orchestration::register_commands(table);
    analysis::register_commands(table);
    preview::register_commands(table);
    hygiene::register_commands(table);
    actions::register_commands(table);
    return table;
}

}
