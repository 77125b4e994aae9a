#include "app/relaunch_process.h"

#include "platform/process.h"

#include <unistd.h>

namespace ostley::app {

Result<void> relaunch_process(std::string const& program, std::vector<std::string> const& args)
{
    platform::SpawnSpec spec;
    spec.program = program;
    spec.args = args;
    for (char** entry = environ; *entry; ++entry)
        spec.env.emplace_back(*entry);
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Inherit;
    spec.stderr_mode = platform::Stdio::Inherit;
    TRY(platform::spawn(spec));
    return {};
}

}
