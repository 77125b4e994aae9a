#include "app/relaunch_process.h"

#include "platform/process.h"

namespace ostley::app {

Result<void> relaunch_process(std::string const& program, std::vector<std::string> const& args)
{
    platform::SpawnSpec spec;
    spec.program = program;
    spec.args = args;
    spec.env = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Inherit;
    spec.stderr_mode = platform::Stdio::Inherit;
    TRY(platform::spawn(spec));
    return {};
}

}
