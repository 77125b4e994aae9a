/*
 * Creates pipes clear of low descriptor numbers and writes to them with a bound on the wait. The
 * two writers differ in order: write_pipe_some polls first and makes one successful write, while
 * write_pipe writes first and polls only when the pipe is full. Both measure against a
 * steady-clock deadline, so interrupted calls don't extend the wait. SIGPIPE has to be ignored in
 * the process, or a vanished reader raises the signal instead of giving EPIPE.
 */
#include "platform/pipe_io.h"

#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    Result<Fd> at_or_above(Fd fd, int lowest)
    {
        if (fd.get() >= lowest)
            return fd;
        // F_DUPFD_CLOEXEC picks the lowest free number from `lowest` up: with `lowest` 5,
        // descriptor 3 becomes 5, or 6 if 5 is taken.
        int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, lowest);
        if (moved < 0)
            return fail(system_error_text(errno));
        return Fd(moved);
    }

}

Result<std::pair<Fd, Fd>> make_pipe(int lowest)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(system_error_text(errno));
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    auto high_read = TRY(at_or_above(std::move(read_end), lowest));
    auto high_write = TRY(at_or_above(std::move(write_end), lowest));
    return std::pair { std::move(high_read), std::move(high_write) };
}

Result<void> set_nonblocking(Fd const& pipe)
{
    int flags = ::fcntl(pipe.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(system_error_text(errno));
    return {};
}

std::expected<std::optional<std::size_t>, PipeWriteError> write_pipe_some(
    int pipe, std::string_view bytes, std::chrono::milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { pipe, POLLOUT, 0 };
        // Clamped to zero because a negative timeout would make poll wait forever; a deadline
        // already past still gets one look at the pipe.
        int polled = ::poll(&ready, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return std::unexpected(PipeWriteError { false, system_error_text(errno) });
        if (polled == 0)
            return std::optional<std::size_t> {};
        // POLLOUT promises some room, not room for all of `bytes`, so `wait` bounds this call only
        // on a non-blocking pipe. With the reader gone, poll returns at once and this write
        // reports EPIPE.
        ssize_t count = ::write(pipe, bytes.data(), bytes.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return std::unexpected(PipeWriteError { errno == EPIPE, system_error_text(errno) });
        return std::optional<std::size_t> { std::size_t(count) };
    }
}

std::expected<void, int> write_pipe(Fd const& pipe, std::string_view bytes, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty()) {
        ssize_t count = ::write(pipe.get(), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            // Rounded up, so that the wait never ends before the limit.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready { pipe.get(), POLLOUT, 0 };
            if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) == 0)
                return std::unexpected(EAGAIN);
            continue;
        }
        if (count < 0)
            return std::unexpected(errno);
        // Without this exit, a write that takes nothing would be repeated endlessly.
        if (count == 0)
            return std::unexpected(0);
        bytes.remove_prefix(std::size_t(count));
    }
    return {};
}

}
