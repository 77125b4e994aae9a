/*
 * Runs a project's serve command around a check. start_served decides whether a server is needed,
 * spawns it, connects its two output pipes to one shared log and waits for its port; end_served
 * kills it, lets the readers finish and adds the log's tail to an error. Each started server must
 * go through end_served, even when it never became ready, or it keeps running and its note stays.
 */
#include "preview/served.h"

#include "preview/browser.h"
#include "preview/http_url.h"
#include "platform/regular_files.h"
#include "preview/server_records.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <thread>

namespace ostley::preview {

// Drops at most one line per call, which keeps a log at its cap but does not shrink a longer one.
// The cap must be at least 1, because pop_front needs a line to remove.
void server_log_push(std::deque<std::string>& lines, std::string line, std::size_t cap)
{
    if (lines.size() >= cap)
        lines.pop_front();
    lines.push_back(std::move(line));
}

void server_log_push(ServerLog& log, std::string line)
{
    std::lock_guard lock(log.mutex);
    server_log_push(log.lines, std::move(line));
}

std::string server_log_text(ServerLog& log)
{
    std::lock_guard lock(log.mutex);
    std::string text;
    bool first = true;
    for (auto const& line : log.lines) {
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    return text;
}

// The detached thread owns the pipe and a share of the log, so it may outlive the caller. The
// future comes from a promise, so dropping it does not block as one from std::async would.
std::future<void> pipe_to_log(platform::Fd pipe, std::shared_ptr<ServerLog> log)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread([pipe = std::move(pipe), log = std::move(log), done = std::move(done)]() mutable {
        auto push = [&](std::string_view line) {
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            server_log_push(*log, tools::decode_utf8_lossy(line));
        };
        std::string pending;
        char buffer[8192];
        while (true) {
            // A read error ends the loop just as the end of the pipe does.
            auto count = platform::read_some(pipe, buffer, sizeof buffer);
            if (!count || *count == 0)
                break;
            pending.append(buffer, *count);
            std::size_t start = 0;
            // Only complete lines are pushed; the rest waits for the next read. After "ab\ncd",
            // "ab" is logged and "cd" stays pending, so a character split between two reads is
            // decoded whole.
            for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n', start)) {
                push(std::string_view(pending).substr(start, newline - start));
                start = newline + 1;
            }
            pending.erase(0, start);
        }
        // The last line may have come without a newline.
        if (!pending.empty())
            push(pending);
        pipe.reset();
        done.set_value();
    }).detach();
    return finished;
}

Result<platform::Child> spawn_serve_command(std::string_view dir, DevCommand const& command, bool keep_output)
{
    auto tool = tools::tool_command_with_path("/bin/sh", command.path);
    tools::set_cargo_target_dir(tool, dir);
    tool.set_env("PATH", command.path);
    // Keeps Corepack from asking before a download; with stdin at /dev/null nobody could answer.
    tool.set_env("COREPACK_ENABLE_DOWNLOAD_PROMPT", "0");
    tool.arg("-c").arg(command.command);
    tool.set_stdin(platform::Stdio::Null);
    // With pipes, both streams need a reader, or the server stalls once one fills up.
    auto output = keep_output ? platform::Stdio::Pipe : platform::Stdio::Null;
    tool.set_stdout(output);
    tool.set_stderr(output);
    auto child = tool.spawn();
    if (!child)
        return fail(fmt::format("serve failed to start: {}", child.error().message));
    return child;
}

// As examples, 1 gives "exit code: 1" and -1 gives "exit code: 0xffffffff".
std::string exit_status_text(int code)
{
    if (std::uint32_t(code) & 0x80000000u)
        return fmt::format("exit code: 0x{:x}", std::uint32_t(code));
    return fmt::format("exit code: {}", code);
}

// Polls about every 300 ms. The exit is checked before the port, so a port answered by another
// program is not taken for a child already seen to have ended. A URL that does not parse never
// counts as answering, so the wait then lasts until the exit or the deadline.
Result<void> wait_listening(platform::Child const& child, std::string_view url, SteadyTime deadline)
{
    while (true) {
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("nothing listened in time");
        if (auto exited = child.peek_exit(); exited && *exited)
            return fail(fmt::format("it exited ({}) before listening", exit_status_text(**exited)));
        if (auto address = parse_http_url(url); address && port_answers(address->host, address->port))
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

Error port_in_use_error(std::uint16_t port, std::string_view shown_in)
{
    return Error { fmt::format("port {} is already in use by another program, so {} would show it instead of this app — "
                               "stop it (another project's preview?) or set a different URL",
        port, shown_in) };
}

Result<void> ensure_port_free(std::string_view url)
{
    auto address = parse_http_url(url);
    if (!address)
        return fail("not an http(s) URL");
    if (port_answers(address->host, address->port))
        return std::unexpected(port_in_use_error(address->port, "a check"));
    return {};
}

Error with_server_output(Error error, ServerLog& log)
{
    std::string text = server_log_text(log);
    std::vector<std::string_view> pieces;
    std::string_view rest = text;
    while (true) {
        auto newline = rest.find('\n');
        pieces.push_back(rest.substr(0, newline));
        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
    // With 100 lines the tail starts at index 70; with 30 or fewer it is the whole log.
    std::size_t first = pieces.size() > 30 ? pieces.size() - 30 : 0;
    std::string tail;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        if (i > first)
            tail += '\n';
        tail += pieces[i];
    }
    if (tail.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return error;
    return Error { fmt::format("{}\n\nLast server output:\n{}", error.message, tail) };
}

Result<std::optional<ServedServer>> start_served(browser::WebServers* servers, ServeTarget const& target)
{
    if (target.serve.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return std::optional<ServedServer> {};
    if (auto address = parse_http_url(target.url); address && port_answers(address->host, address->port)) {
        // Without servers to ask, an answering port cannot be recognised as the project's own and
        // is treated as another program's.
        if (servers && serves_folder_at(*servers, target.dir, target.url))
            return std::optional<ServedServer> {};
        TRY(ensure_port_free(target.url));
        return std::optional<ServedServer> {};
    }
    auto prepared = TRY(prepare_dev_command(target.dir, target.serve, tools::tool_path_env()));
    auto child = TRY(spawn_serve_command(target.dir, prepared, true));
    // Noted before the wait, so that if this program is killed meanwhile, the next instance can
    // still find the server.
    note_started_server(child.id());
    ServedServer server { std::move(child), std::make_shared<ServerLog>(), {}, {} };
    // The readers start before the wait, because a server blocked on a full pipe might never
    // listen.
    server.readers.push_back(pipe_to_log(server.child.take_stdout(), server.log));
    server.readers.push_back(pipe_to_log(server.child.take_stderr(), server.log));
    // Commands that install first get 345 seconds, others 45.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(prepared.installs ? 345 : 45);
    // The failure is kept in the server, not returned, so that the caller still holds the child to
    // end and its log to quote.
    if (auto ready = wait_listening(server.child, target.url, deadline); !ready)
        server.ready = fail(fmt::format("the dev server (`{}`) did not come up at {}: {}", target.serve, target.url, ready.error().message));
    return std::optional<ServedServer> { std::move(server) };
}

std::optional<Error> end_served(ServedServer& server, std::optional<Error> error)
{
    int group = server.child.pid();
    server.child.kill_tree();
    (void)server.child.wait();
    // The child has been waited for, but others in its group may take a moment longer to end.
    platform::wait_for_group_end(group, std::chrono::seconds(2));
    forget_started_server(server.child.id());
    // One deadline for both readers together, not 3 seconds each. Waiting comes before the log is
    // quoted, so that the last lines are in it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (auto& reader : server.readers)
        reader.wait_until(deadline);
    if (error)
        return with_server_output(std::move(*error), *server.log);
    return std::nullopt;
}

}
