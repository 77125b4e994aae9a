#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::actions {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"deploy_answer", "deploy_cancel", "github_login_cancel"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"deploy_detect", "deploy_rollback", "deploy_run", "deploy_status", "github_create", "github_install_gh", "github_login", "github_status"})
        table.add(commands::stub(name, Mode::Async));
}

}
