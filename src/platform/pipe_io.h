#pragma once

// Writing to a child's input pipe without letting a child that stopped reading hold the writer.

#include "base/result.h"
#include "platform/fd.h"

#include <chrono>
#include <expected>
#include <string_view>

namespace ostley::platform {

// Makes this process's end of a pipe non-blocking, so that write_pipe can bound its wait.
Result<void> set_nonblocking(Fd const& pipe);

// Writes all of `bytes` to a non-blocking pipe, waiting at most `limit` in all for room in it. The
// error is the errno: EAGAIN for a pipe still full at the limit, 0 for a write that took no bytes,
// any other failure's own.
std::expected<void, int> write_pipe(Fd const& pipe, std::string_view bytes, std::chrono::milliseconds limit);

}
