#pragma once

// The DevTools connection to a headless browser: a pair of pipes (`--remote-debugging-pipe`), the
// browser reading commands on its descriptor 3 and writing replies and events on its descriptor 4,
// each message a JSON text ended by a NUL byte. Unlike a debugging port, no other local user can
// reach it.

#include "base/result.h"
#include "platform/fd.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::preview {

inline constexpr std::size_t devtools_message_limit = 134'217'728; // 128 MiB

class DevToolsPipe {
public:
    DevToolsPipe() = default;
    DevToolsPipe(platform::Fd to_browser, platform::Fd from_browser, std::chrono::milliseconds timeout);

    Result<void> send_text(std::string_view text);
    // The next complete message; a read that outlasts the read time-out fails.
    Result<std::string> read_message();
    void set_read_timeout(std::chrono::milliseconds timeout) { m_read_timeout = timeout; }
    void close();
    bool is_open() const { return m_to_browser.is_open(); }

    // Tells why the browser's end closed (its exit status), when it can.
    std::function<std::optional<std::string>()> closed_reason;

private:
    platform::Fd m_to_browser;
    platform::Fd m_from_browser;
    std::string m_pending;
    std::chrono::milliseconds m_read_timeout { 30000 };
    std::chrono::milliseconds m_write_timeout { 30000 };
};

}
