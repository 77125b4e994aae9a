#pragma once

// Writing to a child's input pipe without letting a child that stopped reading hold the writer.

#include "base/result.h"
#include "platform/fd.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ostley::platform {

// A new pipe, its read end first, both ends close-on-exec and at descriptors of `lowest` or more, so
// that neither can stand where a child expects its own descriptors (a browser's 3 and 4).
Result<std::pair<Fd, Fd>> make_pipe(int lowest = 0);

// Makes this process's end of a pipe non-blocking, so that write_pipe can bound its wait.
Result<void> set_nonblocking(Fd const& pipe);

struct PipeWriteError {
    bool closed { false }; // the reader has gone (EPIPE)
    std::string text; // the system's text
};

// Writes what fits of `bytes` to the pipe `pipe` (a descriptor the caller keeps) once it has room,
// waiting at most `wait` for the room, as read_pipe waits for bytes. Answers the count written, or
// nothing when no room came in time.
std::expected<std::optional<std::size_t>, PipeWriteError> write_pipe_some(
    int pipe, std::string_view bytes, std::chrono::milliseconds wait);

// Writes all of `bytes` to a non-blocking pipe, waiting at most `limit` in all for room in it. The
// error is the errno: EAGAIN for a pipe still full at the limit, 0 for a write that took no bytes,
// any other failure's own.
std::expected<void, int> write_pipe(Fd const& pipe, std::string_view bytes, std::chrono::milliseconds limit);

}
