#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::signin {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"account_fetch", "clear_credentials", "credentials_status", "delete_project_secret", "gateway_get", "gateway_post", "import_nestrelctl_config", "project_secret_tiers", "route_cli_through_nestrel", "save_credentials", "set_project_preview_secrets", "set_project_secret", "set_project_secret_tier", "signin_cancel", "signin_capabilities", "signin_copy_key", "signin_device_start", "signin_device_wait", "signin_keychain_retry", "signin_start", "signin_wait", "signout", "voice_prefs_put"})
        table.add(commands::stub(name, Mode::Async));
}

}
