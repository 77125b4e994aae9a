/*
 * Checks a symptom, runs the agent script on a project folder and returns its output as text. The
 * input checks come first, so a bad request ends before node is looked up or a process started.
 */
#include "analysis/debug_view.h"

#include "platform/folder.h"
#include "analysis/text_rules.h"
#include "base/unicode_text.h"
#include "orchestration/agent_cli.h"
#include "platform/process.h"
#include "tasks/supervisor.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>

namespace ostley::analysis {

Result<std::string> run_debug_view(std::optional<std::string> const& resource_folder, std::string_view folder, std::string_view symptom)
{
    auto trimmed = trim_white(symptom);
    if (trimmed.empty())
        return fail("describe the symptom first");
    auto scalars = decode_utf8(trimmed);
    // The limit counts characters, not bytes: 300 letters of two bytes each pass. A tab or a line
    // break fails as a control character, and text that is not UTF-8 fails with the same message.
    bool one_line = scalars && scalars->size() <= symptom_limit
        && std::ranges::none_of(*scalars, [](char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); });
    if (!one_line)
        return fail(fmt::format("the symptom must be one line of at most {} characters", symptom_limit));
    if (!platform::is_folder(std::string(folder)))
        return fail("open a project folder first");
    auto script = TRY(orchestration::agent_script(resource_folder));
    auto node = TRY(tools::find_node(tools::tool_path_env()));

    orchestration::AgentCommand command { node.node,
        { script, "debug", "--format", "json", "--root", std::string(folder), "--symptom", std::string(trimmed) }, std::string(folder),
        tasks::cli_environment(platform::current_environment(), node.path, std::nullopt), "debug view" };
    auto output = orchestration::run_agent_command(command);
    if (!output)
        return std::unexpected(orchestration::agent_failure_text(output.error(), ""));
    if (output->exit_code != 0) {
        auto err = tools::decode_utf8_lossy(output->err);
        // Only the first line is shown: "boom", CR, LF, "trace" gives "boom". Without a line break
        // find returns npos and the whole text is kept.
        auto first = std::string_view(err).substr(0, err.find('\n'));
        if (first.ends_with('\r'))
            first.remove_suffix(1);
        return fail(fmt::format("debug view failed: {}", err.empty() ? std::string_view("no output") : first));
    }
    // Refused rather than cut, since a JSON text cut short could not be parsed.
    if (output->out.size() > debug_output_limit)
        return fail("debug view output too large");
    return tools::decode_utf8_lossy(output->out);
}

}
