#include "commands/startup.h"

namespace ostley::commands {

Result<void> prepare_headless(platform::WebviewShell&)
{
    // FIXME: manage the shared state objects here once their owning modules exist.
    return {};
}

}
