#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "tools/toolchain_check.h"

namespace ostley::tools {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    table.add(commands::command("toolchain_check", Mode::Async,
        [](std::string const& cwd) -> Result<std::string> { return toolchain_check_text(TRY(toolchain_status(cwd, managed_tool_probe()))); },
        commands::arg<std::string>("cwd")));

    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"scanner_decisions", "scanner_skip"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"run_toolchain_fix", "scanner_install"})
        table.add(commands::stub(name, Mode::Async));
}

}
