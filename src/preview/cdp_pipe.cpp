#include "preview/cdp_pipe.h"

#include "base/utf8.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace ostley::preview {

namespace {

    // Waits until the descriptor is ready; false on time-out.
    Result<bool> wait_ready(int fd, short events, std::chrono::milliseconds timeout)
    {
        pollfd ready { fd, events, 0 };
        while (true) {
            int polled = ::poll(&ready, 1, int(timeout.count()));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled < 0)
                return fail(platform::system_error_text(errno));
            return polled > 0;
        }
    }

}

DevToolsPipe::DevToolsPipe(platform::Fd to_browser, platform::Fd from_browser, std::chrono::milliseconds timeout)
    : m_to_browser(std::move(to_browser))
    , m_from_browser(std::move(from_browser))
    , m_read_timeout(timeout)
    , m_write_timeout(timeout)
{
}

Result<void> DevToolsPipe::send_text(std::string_view text)
{
    if (!m_to_browser)
        return fail("DevTools send: the connection is closed");
    std::string frame(text);
    frame.push_back('\0');
    std::string_view rest = frame;
    while (!rest.empty()) {
        auto ready = wait_ready(m_to_browser.get(), POLLOUT, m_write_timeout);
        if (!ready)
            return fail(fmt::format("DevTools send: {}", ready.error().message));
        if (!*ready)
            return fail("DevTools send: the browser stopped reading");
        ssize_t count = ::write(m_to_browser.get(), rest.data(), rest.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0) {
            if (errno == EPIPE)
                if (auto reason = closed_reason ? closed_reason() : std::nullopt)
                    return fail(*reason);
            return fail(fmt::format("DevTools send: {}", platform::system_error_text(errno)));
        }
        rest.remove_prefix(std::size_t(count));
    }
    return {};
}

Result<std::string> DevToolsPipe::read_message()
{
    if (!m_from_browser)
        return fail("the browser closed the DevTools connection");
    std::size_t searched = 0;
    while (true) {
        if (auto end = m_pending.find('\0', searched); end != std::string::npos) {
            std::string message = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!is_utf8(message))
                return fail("DevTools message is not UTF-8");
            return message;
        }
        searched = m_pending.size();
        if (m_pending.size() > devtools_message_limit)
            return fail(fmt::format("DevTools message too large ({} bytes)", m_pending.size()));
        auto ready = wait_ready(m_from_browser.get(), POLLIN, m_read_timeout);
        if (!ready)
            return fail(fmt::format("DevTools connection: {}", ready.error().message));
        if (!*ready)
            return fail("DevTools connection: the browser did not answer in time");
        char buffer[65536];
        ssize_t count = ::read(m_from_browser.get(), buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return fail(fmt::format("DevTools connection: {}", platform::system_error_text(errno)));
        if (count == 0) {
            if (auto reason = closed_reason ? closed_reason() : std::nullopt)
                return fail(*reason);
            return fail("the browser closed the DevTools connection");
        }
        m_pending.append(buffer, std::size_t(count));
    }
}

void DevToolsPipe::close()
{
    m_to_browser.reset();
    m_from_browser.reset();
    m_pending.clear();
}

}
