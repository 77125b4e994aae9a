#pragma once

#include "platform/webview_shell.h"

namespace ostley::app {

// The command handler: matches the call's name against the command table and settles its reply.
void dispatch_command(platform::CommandCall call);

}
