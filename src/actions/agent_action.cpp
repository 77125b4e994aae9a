/*
 * Turns one AgentAction into a node process and its output into events for the page.
 * run_agent_action builds the command line and environment, starts the agent and reads standard
 * output on the calling thread, while a second thread drains standard error. Each line is decoded,
 * redacted, parsed and then passed to relay, which shows it to the observe hook, emits it and
 * stores it in the outcome. The hook can add secrets to the shared Redactor during the run, so
 * redaction covers the lines read after that.
 */
#include "actions/agent_action.h"

#include "platform/folder.h"
#include "base/unicode_text.h"
#include "json/reader.h"
#include "json/writer.h"
#include "orchestration/agent_cli.h"
#include "sessions/line_reader.h"
#include "shell/projects_store.h"
#include "tasks/supervisor.h"
#include "tools/node_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <deque>
#include <thread>

namespace ostley::actions {

namespace {

    // Both pipes are read through buffers of this size, so each line reaches the page as it comes.
    constexpr std::size_t read_chunk = 8192;
    // The standard-error lines that stand in for the events of a run that printed none.
    constexpr std::size_t stderr_tail_lines = 5;

    // One line of a pipe as the page gets it: without its "\r", in UTF-8, bad bytes replaced.
    std::string decoded_line(std::string_view bytes)
    {
        // A single "\r" goes, so "done\r\n" from the agent, already split at the newline, becomes
        // "done".
        if (bytes.ends_with('\r'))
            bytes.remove_suffix(1);
        return tools::decode_utf8_lossy(bytes);
    }

    // C0 controls, DEL and the C1 range: tab (9), newline (10) and 127 to 159 are controls, space
    // (32) and 160 are not.
    bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

    // The last lines of standard error, read to the end of the stream.
    std::string read_stderr_tail(platform::Fd pipe)
    {
        std::deque<std::string> tail;
        sessions::LineReader reader(pipe, UINT64_MAX, SIZE_MAX, read_chunk);
        while (reader.next() != sessions::LineReader::Read::End) {
            tail.push_back(decoded_line(reader.line()));
            if (tail.size() > stderr_tail_lines)
                tail.pop_front();
        }
        std::string joined;
        for (std::size_t at = 0; at < tail.size(); ++at) {
            if (at > 0)
                joined += '\n';
            joined += tail[at];
        }
        return joined;
    }

    // The spawn error less its "could not start <program>: " lead: the system's own words.
    std::string system_part(std::string const& message, std::string const& program)
    {
        // With the program "/bin/node", "could not start /bin/node: Permission denied" gives
        // "Permission denied". A message with another lead is returned whole.
        auto lead = fmt::format("could not start {}: ", program);
        return message.starts_with(lead) ? message.substr(lead.size()) : message;
    }

    json::Value raw_event(Family family, std::string line)
    {
        auto raw = json::Value::object();
        raw.set("type", fmt::format("{}_raw", family_word(family)));
        raw.set("line", std::move(line));
        return raw;
    }

    tasks::EnvList family_environment(AgentAction const& action, std::string_view search_path)
    {
        auto process_env = platform::current_environment();
        // Returns before the credentials are looked at, so a GitHub run gets no gateway key even
        // if the action carries one.
        if (action.family == Family::GitHub)
            return tasks::gh_environment(process_env, search_path);
        std::optional<tasks::GatewayAccess> access;
        if (action.credentials)
            access = tasks::GatewayAccess { action.credentials->key, action.credentials->url };
        return tasks::cli_environment(process_env, search_path, access);
    }

    void relay(platform::WebviewShell& app, AgentAction const& action, RunHooks const& hooks, tasks::Redactor& hidden, json::Value event,
        AgentRunOutcome& outcome)
    {
        // The hook comes first, so a secret it hands over is in `hidden` before the next line is
        // read. The event is moved into the outcome last, because the hook and the payload still
        // need it.
        if (hooks.observe)
            hooks.observe(event, hidden);
        app.emit(family_event(action.family), call_event_payload(action.call_id, event));
        outcome.events.push_back(std::move(event));
    }

}

std::string_view family_word(Family family)
{
    return family == Family::Deploy ? "deploy" : "github";
}

std::string_view family_event(Family family)
{
    return family == Family::Deploy ? "deploy-event" : "github-event";
}

Result<std::string> resolve_project_folder(std::string_view folder)
{
    std::string path(folder);
    // A relative path is refused before the disk is asked, as it would depend on the program's own
    // working directory.
    if (!path.starts_with('/') || !platform::is_folder(path))
        return fail("not a project folder: " + shell::quoted_literal(folder));
    return orchestration::check_project_folder(folder);
}

Result<std::string> check_flag_value(std::string_view value)
{
    // Trimming comes first, so " eu-west " passes as "eu-west" while a newline inside the text is
    // refused. The test for "-" keeps the agent from reading a value such as "--prod" as a further
    // flag.
    auto trimmed = trim_unicode(value);
    auto scalars = decode_utf8(trimmed);
    if (trimmed.empty() || trimmed.starts_with('-') || !scalars || std::ranges::any_of(*scalars, is_control))
        return fail("invalid value " + shell::quoted_literal(trimmed));
    return std::string(trimmed);
}

Result<AgentAction> prepare_action(platform::WebviewShell& app, Family family, std::string_view cwd, std::string call_id)
{
    AgentAction action;
    action.family = family;
    // The caller still has to set the sub-command, and flags, approval channel and credentials
    // where the action has them.
    action.script = TRY(orchestration::agent_script(app.resource_folder()));
    action.folder = TRY(resolve_project_folder(cwd));
    action.call_id = std::move(call_id);
    return action;
}

Result<std::vector<std::string>> agent_arguments(AgentAction const& action)
{
    std::vector<std::string> args { action.script.string(), std::string(family_word(action.family)), action.sub_command };
    for (auto const& flag : action.flags) {
        args.push_back(flag.name);
        // A switch adds one argument, a flag with a value two: `--prod` and `--scope` with "team"
        // become "--prod", "--scope", "team". One bad value fails the whole list, before anything
        // is started.
        if (flag.value)
            args.push_back(TRY(check_flag_value(*flag.value)));
    }
    args.emplace_back("--json");
    return args;
}

json::Value line_event(Family family, std::string_view line)
{
    // Any valid JSON counts, so a line holding just 42 becomes the event 42, without a "type".
    // Code that inspects events must allow for that.
    if (auto value = json::parse(line))
        return std::move(*value);
    return raw_event(family, std::string(line));
}

std::string call_event_payload(std::string_view call, json::Value const& event)
{
    return json::to_compact(CallEvent { std::string(call), event });
}

Result<AgentRunOutcome> run_agent_action(platform::WebviewShell& app, AgentAction const& action, RunHooks const& hooks)
{
    auto node = TRY(tools::find_node(tools::tool_path_env()));
    auto command = tools::tool_command_with_path(node.node, node.path);
    command.args(TRY(agent_arguments(action)));
    command.set_cwd(action.folder);
    // Clearing has to come before the loop below, so that the agent sees the chosen variables and
    // nothing else inherited from this program.
    command.clear_env();
    for (auto& [name, value] : family_environment(action, node.path))
        command.set_env(std::move(name), std::move(value));
    command.set_stdin(action.approval_channel ? platform::Stdio::Pipe : platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Pipe);
    command.set_stderr(platform::Stdio::Pipe);
    auto started = command.spawn();
    if (!started)
        return fail("could not start the coding agent: " + system_part(started.error().message, node.node));
    auto child = std::move(*started);
    // Called before the first line of output is read, so the hook can store the input pipe before
    // the agent's first request is handled.
    if (hooks.started)
        hooks.started(child);

    std::string tail;
    std::thread stderr_reader;
    try {
        // Standard error needs its own reader: if it were read after standard output, an agent
        // filling that pipe would block and standard output would not end. `tail` belongs to the
        // thread until the join.
        stderr_reader = std::thread([&tail, pipe = child.take_stderr()]() mutable { tail = read_stderr_tail(std::move(pipe)); });
    } catch (std::system_error const&) {
        // Without a reader the agent's standard error is closed: it sees a broken pipe, never a full one.
        child.stderr_pipe().reset();
    }

    tasks::Redactor hidden;
    if (action.credentials)
        hidden.add(action.credentials->key);
    AgentRunOutcome outcome;
    {
        auto out = child.take_stdout();
        sessions::LineReader reader(out, UINT64_MAX, SIZE_MAX, read_chunk);
        // Read to the end before the wait; waiting first could hang on an agent blocked by a full
        // output pipe.
        while (reader.next() != sessions::LineReader::Read::End) {
            // Redacted before it is read as JSON: a value inside a string goes, the line's shape stays.
            auto line = hidden.redact(decoded_line(reader.line()));
            if (trim_unicode(line).empty())
                continue;
            relay(app, action, hooks, hidden, line_event(action.family, line), outcome);
        }
    }
    auto code = child.wait();
    // Joined before the wait's error is returned, because destroying a joinable std::thread ends
    // the program.
    if (stderr_reader.joinable())
        stderr_reader.join();
    if (!code)
        return std::unexpected(code.error());
    outcome.code = *code;

    // Redacted only now, at the end, so values the hook added during the run are hidden in the
    // tail as well. Exit code 0, or a single relayed event, leaves the tail untold.
    if (outcome.code != 0 && outcome.events.empty() && !trim_unicode(tail).empty()) {
        relay(app, action, hooks, hidden, raw_event(action.family, hidden.redact(tail)), outcome);
    }
    return outcome;
}

}
