#include "platform/pipe_io.h"

#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ostley::platform {

Result<void> set_nonblocking(Fd const& pipe)
{
    int flags = ::fcntl(pipe.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(system_error_text(errno));
    return {};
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
        if (count == 0)
            return std::unexpected(0);
        bytes.remove_prefix(std::size_t(count));
    }
    return {};
}

}
