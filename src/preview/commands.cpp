#include "commands/dispatcher.h"
#include "commands/registry.h"

namespace ostley::preview {

using commands::Mode;

void register_commands(commands::CommandTable& table)
{
    // Commands whose bodies are not part of this build yet.
    for (auto const* name : {"desktop_supported", "detach_desktop_app", "preview_page", "stop_web", "web_logs"})
        table.add(commands::stub(name, Mode::Sync));
    for (auto const* name : {"attach_desktop_app", "capture_desktop_window", "capture_web", "capture_web_devices", "detect_desktop", "detect_web", "launch_desktop_app", "list_desktop_apps", "save_desktop_capture", "serve_web", "stop_desktop_app", "web_smoke"})
        table.add(commands::stub(name, Mode::Async));
}

}
