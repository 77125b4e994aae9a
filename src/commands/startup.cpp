#include "commands/startup.h"

#include "preview/browser.h"
#include "preview/desktop_apps.h"
#include "preview/preview_serve.h"
#include "sessions/ask_session.h"
#include "shell/live_task_table.h"
#include "shell/task_registry_link.h"
#include "tasks/task_slots.h"

namespace ostley::commands {

namespace {

    template<typename T>
    Result<void> manage_new(platform::ManagedState& state, std::string_view type_name)
    {
        return state.manage(std::make_shared<T>(), type_name);
    }

}

Result<void> manage_app_state(platform::ManagedState& state)
{
    TRY(manage_new<task_slots::Running>(state, "task_slots::Running"));
    TRY(manage_new<task_slots::Stdins>(state, "task_slots::Stdins"));
    TRY(manage_new<ask_session::AskProcs>(state, "ask_session::AskProcs"));
    TRY(manage_new<browser::WebServers>(state, "browser::WebServers"));
    TRY(manage_new<desktop_apps::DesktopApps>(state, "desktop_apps::DesktopApps"));
    TRY(manage_new<preview_serve::PreviewRoots>(state, "preview_serve::PreviewRoots"));
    return {};
}

void link_subsystems()
{
    shell::set_task_registry(std::make_shared<shell::LiveTaskTable>());
}

Result<void> prepare_headless(platform::WebviewShell& shell)
{
    TRY(manage_app_state(shell.state()));
    link_subsystems();
    return {};
}

}
