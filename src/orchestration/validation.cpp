#include "orchestration/validation.h"

#include "base/utf8.h"
#include "platform/folder.h"
#include "platform/system_error.h"
#include "tools/node_discovery.h"
#include "tools/python_discovery.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <poll.h>

namespace ostley::orchestration {

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr std::array package_managers = { std::string_view("npm"), std::string_view("pnpm"),
        std::string_view("yarn"), std::string_view("bun"), std::string_view("npx") };

    bool is_package_manager(std::string_view word)
    {
        return std::ranges::find(package_managers, word) != package_managers.end();
    }

    // What one of the child's streams gave, up to the cap (plus a character's worth, so the cut can
    // fall on a boundary); the rest is read and dropped, so a flood never grows the program's memory.
    struct StreamKept {
        platform::Fd fd;
        std::string kept;
        bool capped { false };

        // One read of what the pipe holds; the pipe is let go at its end or on an error.
        void read_some(char* buffer, std::size_t capacity)
        {
            auto read = platform::read_pipe(fd, buffer, capacity, std::chrono::milliseconds(0));
            if (read && !*read)
                return; // nothing after all
            if (!read || **read == 0) {
                fd.reset();
                return;
            }
            std::size_t got = **read;
            std::size_t room = check_output_cap + 4 > kept.size() ? check_output_cap + 4 - kept.size() : 0;
            kept.append(buffer, std::min(room, got));
            if (got > room)
                capped = true;
        }
    };

    int poll_wait_ms(Clock::duration left)
    {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max<Clock::duration>(left, Clock::duration::zero()));
        return int(std::min<std::int64_t>(ms.count(), std::numeric_limits<int>::max()));
    }

    std::string time_out_note(std::chrono::nanoseconds limit)
    {
        return fmt::format("\n\xE2\x80\xA6 [timed out after {}s \xE2\x80\x94 process group killed]",
            std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    }

    std::string start_failure(std::string const& program, std::string const& message)
    {
        auto lead = fmt::format("could not start {}: ", program);
        if (message.starts_with(lead))
            return fmt::format("{}: {}", program, message.substr(lead.size()));
        // The search for a bare name found nothing.
        return fmt::format("{}: {}", program, platform::system_error_text(ENOENT));
    }

}

std::string quote_shell_word(std::string_view word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::optional<std::string> resolve_package_manager(std::string_view name, std::string_view search_path)
{
    if (tools::find_on_path(search_path, name))
        return std::string(name);
    auto node = tools::find_node(search_path);
    if (!node)
        return std::nullopt;
    auto beside = std::filesystem::path(node->node).parent_path() / std::string(name);
    if (!platform::is_file(beside))
        return std::nullopt;
    return quote_shell_word(beside.string());
}

std::string resolve_step_executable(
    std::vector<std::string_view> const& names, std::string_view search_path, PackageManagerLookup const& lookup)
{
    std::string prelude;
    for (auto name : names) {
        if (name == "bun")
            continue;
        auto resolved = lookup(name, search_path);
        if (!resolved || tools::find_on_path(search_path, name) || *resolved == name)
            continue;
        prelude += fmt::format("{}() {{ {} \"$@\"; }}; ", name, *resolved);
    }
    return prelude;
}

std::string node_missing_message(std::string_view search_path)
{
    return fmt::format(
        "Node.js not found: Ostley looked for node/npm on PATH={} (your login shell's PATH, nvm, volta, fnm, asdf, "
        "Homebrew). Click \"Fix it\" to install Node.js (or run `sudo apt install nodejs npm`), then Run again.",
        search_path);
}

std::string cap_output(std::string text, std::size_t cap)
{
    if (text.size() <= cap)
        return text;
    std::size_t cut = cap;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    text += truncation_marker;
    return text;
}

std::string stream_text(std::string bytes, bool capped)
{
    if (is_utf8(bytes))
        return bytes;
    if (capped) {
        // The cap may have cut the last character: drop its leading bytes and try again.
        for (std::size_t drop = 1; drop <= 3 && drop <= bytes.size(); ++drop) {
            if (is_utf8(std::string_view(bytes).substr(0, bytes.size() - drop)))
                return bytes;
        }
    }
    return {};
}

Result<RunOutput> run_worktree_validation(
    std::string const& folder, std::vector<std::string> argv, RunOptions const& options)
{
    auto const& search_path = options.search_path;
    if (argv.size() >= 3 && (argv[0] == "sh" || argv[0] == "/bin/sh") && argv[1] == "-c") {
        std::string_view text = argv[2];
        auto first_word = text.substr(0, text.find(' '));
        if (is_package_manager(first_word) && !resolve_package_manager(first_word, search_path))
            return fail(node_missing_message(search_path));
        std::vector<std::string_view> names(package_managers.begin(), package_managers.end());
        argv[2] = resolve_step_executable(names, search_path) + argv[2];
    }
    // A package manager named as the program itself is looked up on the search path like any program.
    auto prepared
        = TRY(tools::locate_python_and_bash(std::move(argv), search_path, tools::default_tool_probes(folder)));
    if (prepared.argv.empty())
        return fail("empty argv");

    auto program = prepared.argv.front();
    auto command = tools::tool_command_with_path(program, prepared.search_path);
    command.args(std::vector<std::string>(prepared.argv.begin() + 1, prepared.argv.end()));
    command.set_env("COREPACK_ENABLE_DOWNLOAD_PROMPT", "0");
    tools::set_cargo_target_dir(command, folder);
    command.set_stdin(platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Pipe);
    command.set_stderr(platform::Stdio::Pipe);
    auto child = command.spawn();
    if (!child)
        return fail(start_failure(program, child.error().message));

    // One thread reads both streams and learns of the child's end from its pidfd in the same poll, so
    // the caller sleeps until the child writes or ends and a check costs little more than its own run.
    StreamKept out { child->take_stdout() };
    StreamKept err { child->take_stderr() };
    auto deadline = Clock::now() + options.limit;
    auto exit_watch = platform::exit_watch(child->pid());
    // Once the child has ended (or been ended), what still holds a pipe (something that left its tree)
    // gets a short while, then the pipes are let go.
    std::optional<Clock::time_point> drain_until;
    bool timed_out = false;
    int exit_code = 0;
    bool look = true; // whether to ask after the child on this turn
    char buffer[65536];
    for (;;) {
        if (!drain_until && look) {
            auto status = child->try_wait();
            if (!status)
                return fail(std::move(status.error().message)); // the child is left to itself
            if (*status) {
                exit_code = **status;
                drain_until = Clock::now() + reader_drain_limit;
            }
        }
        auto now = Clock::now();
        if (!drain_until && now >= deadline) {
            child->kill_tree();
            (void)child->wait();
            timed_out = true;
            exit_code = -1;
            drain_until = now + reader_drain_limit;
        }
        if (drain_until && (now >= *drain_until || (!out.fd && !err.fd)))
            break;

        pollfd watched[3];
        nfds_t count = 0;
        int out_slot = -1, err_slot = -1, exit_slot = -1;
        if (out.fd) {
            out_slot = int(count);
            watched[count++] = { out.fd.get(), POLLIN, 0 };
        }
        if (err.fd) {
            err_slot = int(count);
            watched[count++] = { err.fd.get(), POLLIN, 0 };
        }
        auto wait = drain_until ? *drain_until - now : deadline - now;
        if (!drain_until) {
            if (exit_watch) {
                exit_slot = int(count);
                watched[count++] = { exit_watch.get(), POLLIN, 0 };
            } else {
                // Without a pidfd the child is looked at between reads, at least this often.
                wait = std::min<Clock::duration>(wait, check_poll_interval);
            }
        }
        int ready = ::poll(watched, count, poll_wait_ms(wait));
        if (ready < 0 && errno != EINTR) {
            int error = errno;
            child->kill_tree();
            (void)child->wait();
            return fail(fmt::format("could not read the check's output: {}", platform::system_error_text(error)));
        }
        if (ready > 0 && out_slot >= 0 && watched[out_slot].revents)
            out.read_some(buffer, sizeof buffer);
        if (ready > 0 && err_slot >= 0 && watched[err_slot].revents)
            err.read_some(buffer, sizeof buffer);
        look = !exit_watch || (ready > 0 && exit_slot >= 0 && watched[exit_slot].revents);
    }

    auto output = stream_text(std::move(out.kept), out.capped) + stream_text(std::move(err.kept), err.capped);
    if (timed_out)
        output += time_out_note(options.limit);
    return RunOutput { cap_output(std::move(output)), exit_code };
}

}
