#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::tools {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"scanner_decisions", "scanner_skip"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"run_toolchain_fix", "scanner_install", "toolchain_check"})
        table.add(commands::stub(name, Mode::Async));
}

}
