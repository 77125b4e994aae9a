/*
 * Runs the external code-map tool on one project folder and returns its output as text;
 * run_codemap supplies the usual time limit and run_codemap_within does the work.
 */
#include "analysis/codemap.h"

#include "platform/folder.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>

namespace ostley::analysis {

Result<std::string> run_codemap(std::string_view project_path, std::string_view mode)
{
    return run_codemap_within(project_path, mode, codemap_time_limit);
}

Result<std::string> run_codemap_within(std::string_view project_path, std::string_view mode, std::chrono::seconds limit)
{
    auto real = platform::real_path(std::string(project_path));
    if (!real)
        return fail(fmt::format("not a project folder: {} ({})", project_path, real.error().text));
    auto resolved = real->string();

    auto command = tools::tool_command("nestrel");
    command.args({ "tessik", "codemap" });
    // Another mode is not an error: it adds neither flag, and the tool runs without one.
    if (mode == "write")
        command.arg("--write");
    else if (mode == "check")
        command.arg("--check");
    command.args({ "--", resolved });
    auto run = command.run_capture({}, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    // An error here means there is no result at all; a tool that ran and exited with an error code
    // still reaches the last line.
    if (!run)
        return fail(fmt::format("nestrel CLI not found ({}). Install: pip install nestrel", run.error().message));
    if (run->timed_out)
        return fail(fmt::format("the code map did not finish within {} s; Ostley stopped it", limit.count()));
    return tools::decode_utf8_lossy(run->out) + tools::decode_utf8_lossy(run->err);
}

}
