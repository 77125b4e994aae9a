#pragma once

// The one-shot HTTP listener on 127.0.0.1 that the browser is redirected to at the end of a
// browser sign-in. It serves connections one at a time until a redirect with the right state brings a
// code or a denial, the deadline passes, or the attempt is cancelled.

#include "base/result.h"
#include "platform/fd.h"
#include "signin/signin_clock.h"
#include "signin/signin_records.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::signin {

class LoopbackListener {
public:
    LoopbackListener(platform::Fd socket, std::uint16_t port)
        : m_socket(std::move(socket))
        , m_port(port)
    {
    }

    std::uint16_t port() const { return m_port; }
    int fd() const { return m_socket.get(); }

private:
    platform::Fd m_socket;
    std::uint16_t m_port { 0 };
};

// A listening socket on 127.0.0.1 and a port the system chose; the system's error otherwise.
Result<LoopbackListener> bind_loopback();

struct CallbackOutcome {
    enum class Kind : std::uint8_t { Code, Denied, TimedOut, Cancelled };
    Kind kind { Kind::TimedOut };
    SecretString code; // Code only; never empty then
};

// Consumes the listener: it is closed when this returns, whatever the outcome.
CallbackOutcome serve_loopback_callback(
    LoopbackListener listener, std::string_view expected_state, SigninClock::Instant deadline, std::atomic<bool> const& cancelled);

// What one request line amounts to. Anything but a well-formed redirect with the right state is Bad.
struct CallbackVerdict {
    enum class Kind : std::uint8_t { Bad, Code, Denied };
    Kind kind { Kind::Bad };
    SecretString code;
};
CallbackVerdict judge_request_line(std::string_view line, std::string_view expected_state);

// application/x-www-form-urlencoded pairs in order, decoded ("+" as a space, percent-escapes, invalid
// UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// Equal length and equal bytes, looked at over the whole length whatever the first difference.
bool constant_time_equal(std::string_view a, std::string_view b);

// The pages the browser is shown.
std::string_view signed_in_page();
std::string_view denied_page();

}
