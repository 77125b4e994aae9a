#include "orchestration/validation.h"

#include "base/utf8.h"
#include "platform/folder.h"
#include "platform/system_error.h"
#include "tools/node_discovery.h"
#include "tools/python_discovery.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <poll.h>
#include <system_error>
#include <thread>

namespace ostley::orchestration {

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr std::array package_managers = { std::string_view("npm"), std::string_view("pnpm"),
        std::string_view("yarn"), std::string_view("bun"), std::string_view("npx") };

    bool is_package_manager(std::string_view word)
    {
        return std::ranges::find(package_managers, word) != package_managers.end();
    }

    // Reads one pipe to its end, keeping what fits under the cap (plus a character's worth, so the
    // cut can fall on a boundary) and dropping the rest, so a flood never grows the program's memory.
    // Once the child has ended, stops at the drain time: something outside its tree may hold the
    // pipe open.
    struct StreamReader {
        platform::Fd fd;
        std::string kept;
        bool capped { false };
        std::atomic<Clock::rep> const* drain_until { nullptr }; // 0 while the child runs

        void run()
        {
            char buffer[65536];
            while (fd) {
                auto got = platform::read_pipe(fd, buffer, sizeof buffer, std::chrono::milliseconds(50));
                if (!got)
                    break;
                if (!*got) {
                    auto until = drain_until->load();
                    if (until != 0 && Clock::now().time_since_epoch().count() >= until)
                        break;
                    continue;
                }
                std::size_t count = **got;
                if (count == 0)
                    break;
                std::size_t room = check_output_cap + 4 > kept.size() ? check_output_cap + 4 - kept.size() : 0;
                kept.append(buffer, std::min(room, count));
                if (count > room)
                    capped = true;
            }
            fd.reset();
        }
    };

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

    std::atomic<Clock::rep> drain_until { 0 };
    StreamReader out { child->take_stdout(), {}, false, &drain_until };
    StreamReader err { child->take_stderr(), {}, false, &drain_until };
    std::thread out_thread;
    std::thread err_thread;
    try {
        out_thread = std::thread([&] { out.run(); });
        err_thread = std::thread([&] { err.run(); });
    } catch (std::system_error const&) {
        child->kill_tree();
        (void)child->wait();
        drain_until = Clock::now().time_since_epoch().count();
        if (out_thread.joinable())
            out_thread.join();
        return fail("could not start the threads that read the check's output");
    }

    auto deadline = Clock::now() + options.limit;
    auto exit_watch = platform::exit_watch(child->pid());
    bool timed_out = false;
    int exit_code = 0;
    for (;;) {
        auto status = child->try_wait();
        if (!status) {
            // The child is left to itself; the readers let go of its pipes.
            drain_until = Clock::now().time_since_epoch().count();
            out_thread.join();
            err_thread.join();
            return fail(std::move(status.error().message));
        }
        if (*status) {
            exit_code = **status;
            break;
        }
        if (Clock::now() >= deadline) {
            child->kill_tree();
            (void)child->wait();
            timed_out = true;
            exit_code = -1;
            break;
        }
        // Between two looks at the child, wake as soon as it ends (through its pidfd) rather than
        // sleeping the whole interval: a quick check then costs no more than its own run.
        auto wait = std::min<Clock::duration>(check_poll_interval, deadline - Clock::now());
        auto wait_ms = std::max<int>(1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (exit_watch) {
            pollfd watched { exit_watch.get(), POLLIN, 0 };
            ::poll(&watched, 1, wait_ms);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
    }
    // Whatever still holds a pipe after the child is gone gets a short while, then the readers stop.
    drain_until = (Clock::now() + reader_drain_limit).time_since_epoch().count();
    out_thread.join();
    err_thread.join();

    auto output = stream_text(std::move(out.kept), out.capped) + stream_text(std::move(err.kept), err.capped);
    if (timed_out)
        output += time_out_note(options.limit);
    return RunOutput { cap_output(std::move(output)), exit_code };
}

}
