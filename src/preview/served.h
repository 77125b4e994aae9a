#pragma once

// Running a project's own serve command: the child, the log its output goes to, and a check run
// while the project's app answers at its URL, starting the serve command around the check when
// nothing answers there yet.

#include "base/result.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "preview/package_manager.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::browser {
struct WebServers;
}

namespace ostley::preview {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::size_t server_log_cap = 800;

// A server's output lines, oldest first, at most 800; shared by the readers and whoever shows it.
struct ServerLog {
    std::mutex mutex;
    std::deque<std::string> lines;
};

// Appends a line, dropping the oldest one first when the log is full. The caller holds the lock.
void server_log_push(std::deque<std::string>& lines, std::string line, std::size_t cap = server_log_cap);
void server_log_push(ServerLog& log, std::string line);
// The lines joined with "\n".
std::string server_log_text(ServerLog& log);

// Reads the pipe line by line into the log on a thread of its own (line endings removed, bytes that
// are not UTF-8 shown as U+FFFD, so the pipe is drained to its end) and closes it at the end. The
// future becomes ready when the reader has finished.
std::future<void> pipe_to_log(platform::Fd pipe, std::shared_ptr<ServerLog> log);

// Starts the prepared command line through /bin/sh in `dir`, its stdin from /dev/null and its output
// piped (keep_output) or discarded. The error is "serve failed to start: " + the system's text.
Result<platform::Child> spawn_serve_command(std::string_view dir, DevCommand const& command, bool keep_output);

// "exit code: " and the code in decimal (in hexadecimal with 0x when its top bit is set).
std::string exit_status_text(int code);

// Waits until the URL's port answers; "nothing listened in time" at the deadline, "it exited (…)
// before listening" when the child ended first.
Result<void> wait_listening(platform::Child const& child, std::string_view url, SteadyTime deadline);
// The refusal of a port that another program answers on, whose pages `shown_in` ("a check", "the
// preview") would show instead of the app's.
Error port_in_use_error(std::uint16_t port, std::string_view shown_in);
// Nothing when the URL's port is free; the port-in-use error of a check when something answers there.
Result<void> ensure_port_free(std::string_view url);
// The error with the last 30 lines of the log appended, when they hold more than white space.
Error with_server_output(Error error, ServerLog& log);

// What to serve for a check: the project folder, its serve command (possibly blank) and its URL.
struct ServeTarget {
    std::string dir;
    std::string serve;
    std::string url;
};

// A serve command started for one check.
struct ServedServer {
    platform::Child child;
    std::shared_ptr<ServerLog> log;
    std::vector<std::future<void>> readers;
    Result<void> ready;
};

// Steps before the check: nothing when the check runs at once (blank serve, or the folder's own
// preview server answering), a started server otherwise, or the error that starts nothing.
Result<std::optional<ServedServer>> start_served(browser::WebServers* servers, ServeTarget const& target);
// Ends the server and waits up to 3 seconds for its readers; an error gets the output tail.
std::optional<Error> end_served(ServedServer& server, std::optional<Error> error);

// Runs the check while the project's app answers at the target's URL; a server it started itself
// is ended afterwards, whatever the outcome.
template<typename T>
Result<T> with_served(browser::WebServers* servers, ServeTarget const& target, std::function<Result<T>()> const& check)
{
    auto started = TRY(start_served(servers, target));
    if (!started)
        return check();
    std::optional<Error> error;
    std::optional<T> value;
    if (!started->ready) {
        error = started->ready.error();
    } else if (auto result = check()) {
        value.emplace(std::move(*result));
    } else {
        error = std::move(result.error());
    }
    if (auto final_error = end_served(*started, std::move(error)))
        return std::unexpected(std::move(*final_error));
    return std::move(*value);
}

}
