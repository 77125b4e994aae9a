// The application's command handler: every call from a page goes through the program's command table.

#include "app/command_table.h"

#include "app/app_handle.h"
#include "commands/dispatcher.h"

namespace ostley::app {

void dispatch_command(platform::CommandCall call)
{
    commands::dispatch(app_handle(), std::move(call));
}

}
