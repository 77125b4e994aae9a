/*
 * Adds the toolchain and scanner commands to the application's command table, each with its name,
 * its mode and a handler that forwards to the function doing the work. The fix and the install
 * also get a line sink, so their output reaches the windows as events while they run. Installing
 * and skipping a scanner work on the same kind of shared decision store.
 */
#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "tools/scanner_decisions.h"
#include "tools/tool_output_records.h"
#include "tools/toolchain_check.h"
#include "tools/toolchain_fix.h"

namespace ostley::tools {

using commands::arg;
using commands::Mode;
using App = std::reference_wrapper<platform::WebviewShell>;

namespace {

    // Each line of an install or a fix as one event to every window; an event that cannot be
    // delivered is dropped and the work goes on.
    LineSink tool_line_events(platform::WebviewShell& app, std::string_view event, std::string tool)
    {
        // The sink owns its copy of the tool name but only refers to the app and the event name,
        // so both must outlive it. The callers below pass string literals as event names.
        return [&app, event, tool = std::move(tool)](std::string_view line) {
            app.emit(event, json::to_compact(ToolOutputEvent { tool, std::string(line) }));
        };
    }

}

void register_commands(commands::CommandTable& table)
{
    table.add(commands::command(
        "toolchain_check", Mode::Async,
        [](std::string const& cwd) -> Result<std::string> {
            // TRY leaves the lambda early when the status fails, so the return type is spelled out
            // as a Result.
            return toolchain_check_text(TRY(toolchain_status(cwd, managed_tool_probe())));
        },
        arg<std::string>("cwd")));
    // tools/toolchain_fix.cpp, its lines as events by the helper above
    table.add(commands::command(
        "run_toolchain_fix", Mode::Async,
        [](App app, std::string const& cwd, std::string const& tool) {
            return run_toolchain_fix(cwd, tool, tool_line_events(app, "toolchain-fix-output", tool));
        },
        commands::app(), arg<std::string>("cwd"), arg<std::string>("tool")));

    // tools/scanner_decisions.cpp, over tools/scanner_install.cpp
    table.add(commands::command(
        "scanner_install", Mode::Async,
        [](App app, std::string const& tool, std::shared_ptr<ScannerDecisionStore> const& store) {
            // The tool name also travels in each event, so a window can tell whose line it
            // received.
            return scanner_install(tool, *store, tool_line_events(app, "scanner-install-output", tool));
        },
        commands::app(), arg<std::string>("tool"), commands::state<ScannerDecisionStore>("store")));
    table.add(commands::command(
        "scanner_skip", Mode::Sync,
        [](std::string const& tool, std::shared_ptr<ScannerDecisionStore> const& store) {
            return scanner_skip(tool, *store);
        },
        arg<std::string>("tool"), commands::state<ScannerDecisionStore>("store")));
    table.add(commands::command("scanner_decisions", Mode::Sync, &scanner_decisions));
}

}
