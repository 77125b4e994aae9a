/*
 * Carries NUL-ended messages over two pipe descriptors. Sending writes out a framed copy of the
 * text, while reading gathers bytes in m_pending, which keeps whatever follows the first NUL for
 * the next call. Nothing here locks, so callers must keep sends apart from each other and reads
 * apart from each other. When the other end has closed, the text from closed_reason, if there is
 * one, replaces the plain error.
 */
#include "preview/cdp_pipe.h"

#include "base/utf8.h"
#include "platform/pipe_io.h"
#include "platform/process.h"

#include <fmt/format.h>

namespace ostley::preview {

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
    // One write may take only part of the frame, so the rest is offered again. The write time-out
    // applies to each piece, not to the whole message.
    while (!rest.empty()) {
        auto written = platform::write_pipe_some(m_to_browser.get(), rest, m_write_timeout);
        if (!written) {
            if (written.error().closed)
                if (auto reason = closed_reason ? closed_reason() : std::nullopt)
                    return fail(*reason);
            return fail(fmt::format("DevTools send: {}", written.error().text));
        }
        if (!*written)
            return fail("DevTools send: the browser stopped reading");
        rest.remove_prefix(**written);
    }
    return {};
}

Result<std::string> DevToolsPipe::read_message()
{
    if (!m_from_browser)
        return fail("the browser closed the DevTools connection");
    // Bytes searched once hold no NUL, so after a first read of 65536 bytes without one the next
    // search starts at offset 65536.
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
        // Reached only when no whole message is buffered, so m_pending can pass the limit by at
        // most one read.
        if (m_pending.size() > devtools_message_limit)
            return fail(fmt::format("DevTools message too large ({} bytes)", m_pending.size()));
        char buffer[65536];
        auto got = platform::read_pipe(m_from_browser, buffer, sizeof buffer, m_read_timeout);
        if (!got)
            return fail(fmt::format("DevTools connection: {}", got.error().message));
        if (!*got)
            return fail("DevTools connection: the browser did not answer in time");
        auto count = **got;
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
