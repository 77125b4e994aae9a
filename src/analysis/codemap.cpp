#include "analysis/codemap.h"

#include "platform/system_error.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ostley::analysis {

Result<std::string> run_codemap(std::string_view project_path, std::string_view mode)
{
    char resolved[PATH_MAX];
    if (!::realpath(std::string(project_path).c_str(), resolved))
        return fail(fmt::format("not a project folder: {} ({})", project_path, platform::system_error_text(errno)));

    auto command = tools::tool_command("nestrel");
    command.args({ "tessik", "codemap" });
    if (mode == "write")
        command.arg("--write");
    else if (mode == "check")
        command.arg("--check");
    command.args({ "--", resolved });
    auto run = command.run_capture({}, std::chrono::duration_cast<std::chrono::milliseconds>(codemap_time_limit));
    if (!run)
        return fail(fmt::format("nestrel CLI not found ({}). Install: pip install nestrel", run.error().message));
    if (run->timed_out)
        return fail(fmt::format("the code map did not finish within {} s; Ostley stopped it", codemap_time_limit.count()));
    return tools::decode_utf8_lossy(run->out) + tools::decode_utf8_lossy(run->err);
}

}
