#include "tools/streamed_run.h"

#include "platform/fd.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "tools/python_discovery.h"
#include "tools/text.h"
#include "tools/tool_command.h"

#include <cerrno>
#include <fmt/format.h>
#include <optional>
#include <poll.h>

namespace ostley::tools {

namespace {

    using Clock = std::chrono::steady_clock;

    // One output pipe, cut into lines as its bytes arrive.
    struct LineStream {
        platform::Fd fd;
        std::string pending;

        void take(std::string_view bytes, LineSink const& push)
        {
            pending.append(bytes);
            std::size_t start = 0;
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
                std::string_view line(pending.data() + start, end - start);
                if (line.ends_with('\r'))
                    line.remove_suffix(1);
                push(decode_utf8_lossy(line));
                start = end + 1;
            }
            pending.erase(0, start);
            while (pending.size() >= streamed_line_limit) {
                // Cut on a character boundary, so the piece decodes as the bytes were meant.
                auto cut = streamed_line_limit;
                while (cut > streamed_line_limit - 4 && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80)
                    --cut;
                push(decode_utf8_lossy(std::string_view(pending).substr(0, cut)));
                pending.erase(0, cut);
            }
        }

        // The last line, when the stream ended without a line feed.
        void finish(LineSink const& push)
        {
            if (!pending.empty())
                push(decode_utf8_lossy(pending));
            pending.clear();
            fd.reset();
        }

        // Reads what is there; false once the stream has ended or failed.
        bool read_some(LineSink const& push)
        {
            char buffer[8192];
            auto count = platform::read_pipe(fd, buffer, sizeof buffer, std::chrono::milliseconds(0));
            if (!count || (*count && **count == 0))
                return false;
            if (*count)
                take(std::string_view(buffer, **count), push);
            return true;
        }
    };

    std::optional<int> milliseconds_until(std::optional<Clock::time_point> when)
    {
        if (!when)
            return std::nullopt;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - Clock::now()).count();
        return left > 0 ? int(left) : 0;
    }

}

std::string announce_line(std::vector<std::string> const& argv)
{
    std::string line = "$";
    for (auto const& word : argv)
        line += " " + word;
    return argv.empty() ? "$ " : line;
}

Result<int> run_streamed(
    std::vector<std::string> const& argv, std::string const& home, std::string const& search_path, LineSink const& push)
{
    push(announce_line(argv));
    auto resolved = TRY(locate_python_and_bash(argv, search_path, default_tool_probes(home)));
    if (resolved.argv.empty())
        return fail("empty argv");

    auto command = tool_command_with_path(resolved.argv.front(), std::move(resolved.search_path));
    command.args(std::vector<std::string>(resolved.argv.begin() + 1, resolved.argv.end()));
    command.set_cwd(home);
    // An installer that stops to ask something gets end of input instead of waiting for ever.
    command.set_stdin(platform::Stdio::Null);
    command.set_stdout(platform::Stdio::Pipe);
    command.set_stderr(platform::Stdio::Pipe);
    auto started = command.spawn();
    if (!started) {
        if (started.error().message.starts_with("could not start "))
            return fail(started.error().message);
        // The search for a bare name found nothing: the system's words for a missing program.
        return fail(fmt::format("could not start {}: {}", resolved.argv.front(), platform::system_error_text(ENOENT)));
    }
    auto child = std::move(*started);

    LineStream streams[2] = { { child.take_stdout(), {} }, { child.take_stderr(), {} } };
    auto ended = platform::exit_watch(child.pid());
    // Set once the command has ended: what it left behind may keep a pipe open, and is read only so long.
    std::optional<Clock::time_point> drain_until;

    while (streams[0].fd || streams[1].fd) {
        pollfd watched[3];
        LineStream* owners[3] = {};
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (stream.fd) {
                owners[count] = &stream;
                watched[count++] = { stream.fd.get(), POLLIN, 0 };
            }
        }
        int exit_slot = -1;
        if (ended && !drain_until) {
            exit_slot = int(count);
            watched[count++] = { ended.get(), POLLIN, 0 };
        }
        // Without a pidfd the child is looked at between short waits.
        auto wait_ms = milliseconds_until(drain_until).value_or(ended ? -1 : 100);
        int ready = ::poll(watched, count, wait_ms);
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t slot = 0; ready > 0 && slot < count; ++slot) {
            if (int(slot) == exit_slot || !watched[slot].revents)
                continue;
            if (!owners[slot]->read_some(push))
                owners[slot]->finish(push);
        }
        if (!drain_until) {
            bool has_ended = exit_slot >= 0 ? watched[exit_slot].revents != 0 : false;
            if (!ended) {
                auto status = child.try_wait();
                has_ended = !status || status->has_value();
            }
            if (has_ended)
                drain_until = Clock::now() + streamed_drain_limit;
        } else if (Clock::now() >= *drain_until) {
            break;
        }
    }
    for (auto& stream : streams)
        stream.finish(push);
    return child.wait();
}

}
