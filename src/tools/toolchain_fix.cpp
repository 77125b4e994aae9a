/*
 * Gets one tool's status, either by repeating the whole project check or by probing a single
 * catalogue entry, and hands it to a shared runner. The runner works through the fix commands in
 * order and stops at the first non-zero code, so a later command can count on the earlier ones
 * having ended with 0.
 */
#include "tools/toolchain_fix.h"

#include "tools/tool_command.h"

#include <algorithm>

namespace ostley::tools {

namespace {

    // Each command announced and streamed on the tool search path, in the tool home.
    Result<std::int32_t> run_fix_commands(ToolStatus const& status, LineSink const& push)
    {
        auto home = tool_env_home();
        auto search_path = managed_tool_path();
        for (auto const& command : status.fix) {
            if (command.empty())
                continue;
            auto code = TRY(run_streamed(command, home, search_path, push));
            if (code != 0)
                return code;
        }
        return 0;
    }

}

Result<std::int32_t> run_toolchain_fix(std::string const& cwd, std::string const& tool, LineSink const& push)
{
    auto status = TRY(toolchain_status(cwd, managed_tool_probe()));
    auto found = std::ranges::find(status.checks, tool, &ToolStatus::name);
    if (found == status.checks.end())
        return fail("not a tool this project needs");
    return run_fix_commands(*found, push);
}

Result<std::int32_t> install_managed_tool(std::string const& name, LineSink const& push)
{
    auto spec = tool_catalogue(name);
    if (!spec)
        return fail("not a managed tool");
    auto probe = managed_tool_probe();
    std::vector<ToolStatus> statuses { probe_tool(*spec, probe) };
    if (statuses.front().status == "ok")
        return 0;
    // Has to come before the two reads below: the blocked_by test and the fix commands both use
    // the entry as this call leaves it.
    tool_install_hint(statuses, probe);
    if (auto const& blocked = statuses.front().blocked_by)
        return fail(*blocked);
    return run_fix_commands(statuses.front(), push);
}

}
