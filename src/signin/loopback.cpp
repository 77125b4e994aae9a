/*
 * Waits on the loopback address for the browser's redirect and turns it into a code, a denial, a
 * timeout or a cancellation. bind_loopback makes the listener, and serve_loopback_callback takes
 * it over and handles one connection at a time: read the first line, judge it, answer. Only that
 * line matters, so headers are not parsed. A Bad verdict gets a 400 and the wait goes on; a code
 * or a denial ends it. Text that may hold the code is wiped after use.
 */
#include "signin/loopback.h"
#include "base/ascii.h"

#include "platform/system_error.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace ostley::signin {

namespace {

using namespace std::chrono_literals;

// Between connections, a cancel or a passed deadline is noticed after about this long.
constexpr auto accept_pause = 40ms;
// One allowance for the whole request line, not for each read, so a client sending single bytes
// can't stretch it.
constexpr auto read_allowance = 3s;
constexpr std::size_t read_chunk = 1024;
// Checked after a chunk is appended, so the collected text can reach 8191 + 1024 = 9215 bytes.
constexpr std::size_t request_line_cap = 8191;

// The first line of the request, or nothing when it could not be read within the allowance.
std::optional<std::string> read_request_line(int fd)
{
    auto const read_deadline = std::chrono::steady_clock::now() + read_allowance;
    std::string collected;
    collected.reserve(read_chunk);
    char chunk[read_chunk];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(read_deadline - std::chrono::steady_clock::now());
        // Also keeps a zero timeout from reaching SO_RCVTIMEO, where it would mean waiting without
        // limit.
        if (left.count() <= 0)
            return std::nullopt;
        // Set anew before each read with what is left: 2.5 seconds become 2 s and 500000 µs.
        timeval timeout { .tv_sec = static_cast<time_t>(left.count() / 1000000), .tv_usec = static_cast<suseconds_t>(left.count() % 1000000) };
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
            return std::nullopt;
        auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0)
            return std::nullopt;
        // The peer has finished sending; what has arrived is still judged, even without a line
        // end.
        if (n == 0)
            break;
        collected.append(chunk, static_cast<std::size_t>(n));
        if (collected.find("\r\n") != std::string::npos || collected.size() > request_line_cap)
            break;
    }
    // Invalid bytes are replaced here, which gives split_white the valid UTF-8 that code_point_at
    // relies on.
    std::string text = tools::decode_utf8_lossy(collected);
    if (auto lf = text.find('\n'); lf != std::string::npos) {
        text.resize(lf);
        if (text.ends_with('\r'))
            text.pop_back();
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string response_text(std::string_view status, std::string_view type, std::string_view body)
{
    return fmt::format("HTTP/1.1 {}\r\ncontent-type: {}\r\ncache-control: no-store\r\nreferrer-policy: no-referrer\r\n"
                       "content-length: {}\r\nconnection: close\r\n\r\n{}",
        status, type, body.size(), body);
}

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a browser that has gone away makes send fail instead of raising
        // SIGPIPE. A short write is carried on from the remaining bytes.
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One UTF-8 character at `at`: its code point and length (the text is already valid UTF-8).
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return { byte, 1 };
    std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
    // Masks off the length bits of the lead byte. For c3 a9 the length is 2, the mask 0x1f leaves
    // 3, and (3 << 6) | 0x29 gives 0xe9.
    char32_t value = byte & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
    return { value, length };
}

bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
        || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Runs of white space count as one separator, so no field is empty. The fields are views into
// `text` and last only as long as it does.
std::vector<std::string_view> split_white(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        auto [c, length] = code_point_at(text, at);
        if (is_unicode_space(c)) {
            if (start != std::string_view::npos)
                fields.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += length;
    }
    if (start != std::string_view::npos)
        fields.push_back(text.substr(start));
    return fields;
}

// "%41" becomes 4 * 16 + 1 = 65, an "A"; an incomplete or non-hex escape such as "%4" stays as
// written. UTF-8 is decoded only once all bytes are gathered, so a character spread over several
// escapes, such as "%C3%A9", comes out whole.
std::string form_decode(std::string_view part)
{
    std::string bytes;
    bytes.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < part.size() && hex_value(part[i + 1]) >= 0 && hex_value(part[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return tools::decode_utf8_lossy(bytes);
}

// The first of several equal names wins. The pointer leads into `pairs`, so it is good only while
// that vector is unchanged.
std::pair<std::string, std::string> const* first_named(std::vector<std::pair<std::string, std::string>> const& pairs, std::string_view name)
{
    for (auto const& pair : pairs)
        if (pair.first == name)
            return &pair;
    return nullptr;
}

}

Result<LoopbackListener> bind_loopback()
{
    // Non-blocking, so that the wait for a connection can look at the deadline and the cancel flag.
    platform::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return fail(platform::system_error_text(errno));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads back which it was, in
    // network byte order.
    address.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(platform::system_error_text(errno));
    if (::listen(socket.get(), 16) != 0)
        return fail(platform::system_error_text(errno));
    socklen_t length = sizeof address;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(platform::system_error_text(errno));
    return LoopbackListener(std::move(socket), ntohs(address.sin_port));
}

bool constant_time_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Equal bytes give 0 under XOR, and OR keeps every bit that ever differed, so only a full
    // match ends at 0.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    // Read through a volatile so the loop is not turned into an early-exit comparison.
    volatile unsigned char settled = difference;
    return settled == 0;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        auto amp = query.find('&');
        auto sequence = query.substr(0, amp);
        // Drops the "&" too. "a=1&&b" yields ("a", "1") and ("b", ""): the empty piece is skipped,
        // and a name without "=" gets an empty value.
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        if (sequence.empty())
            continue;
        auto eq = sequence.find('=');
        auto name = sequence.substr(0, eq);
        auto value = eq == std::string_view::npos ? std::string_view {} : sequence.substr(eq + 1);
        pairs.emplace_back(form_decode(name), form_decode(value));
    }
    return pairs;
}

CallbackVerdict judge_request_line(std::string_view line, std::string_view expected_state)
{
    CallbackVerdict bad;
    auto fields = split_white(line);
    if (fields.size() < 2 || fields[0] != "GET")
        return bad;
    auto target = fields[1];
    auto question = target.find('?');
    auto path = target.substr(0, question);
    auto query = question == std::string_view::npos ? std::string_view {} : target.substr(question + 1);
    // The path is compared as sent, without percent-decoding, so "/callback/" and "/%63allback"
    // are both Bad.
    if (path != "/callback")
        return bad;
    auto pairs = parse_form_urlencoded(query);
    CallbackVerdict verdict;
    auto const* state = first_named(pairs, "state");
    // The state comes before all else: without a match neither an error nor a code is looked at,
    // and the verdict stays Bad.
    if (state && constant_time_equal(state->second, expected_state)) {
        // An error takes precedence over a code in the same query. Any error but access_denied
        // stays Bad, so the listener keeps waiting.
        if (auto const* error = first_named(pairs, "error")) {
            if (error->second == "access_denied")
                verdict.kind = CallbackVerdict::Kind::Denied;
        } else if (auto const* code = first_named(pairs, "code"); code && !code->second.empty()) {
            verdict.kind = CallbackVerdict::Kind::Code;
            verdict.code = SecretString(std::string(code->second));
        }
    }
    // The decoded pairs may hold the code: wiped before they are released.
    for (auto& [name, value] : pairs)
        wipe_string(value);
    return verdict;
}

CallbackOutcome serve_loopback_callback(
    LoopbackListener listener, std::string_view expected_state, SigninClock::Instant deadline, std::atomic<bool> const& cancelled)
{
    auto& clock = signin_clock();
    CallbackOutcome outcome;
    for (;;) {
        // Looked at before the deadline, so an attempt that is both cancelled and late counts as
        // cancelled.
        if (cancelled.load()) {
            outcome.kind = CallbackOutcome::Kind::Cancelled;
            return outcome;
        }
        // The outcome is still as constructed here, and its default kind is TimedOut.
        if (clock.now() >= deadline)
            return outcome;
        // The connection blocks (accept4 gives it no O_NONBLOCK); its reads wait with a timeout.
        platform::Fd connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        // No waiting connection and a failed accept are treated alike: pause, then look at the
        // flag and the deadline again.
        if (!connection) {
            clock.sleep_for(accept_pause);
            continue;
        }
        CallbackVerdict verdict;
        if (auto line = read_request_line(connection.get())) {
            verdict = judge_request_line(*line, expected_state);
            wipe_string(*line);
        }
        switch (verdict.kind) {
        case CallbackVerdict::Kind::Bad:
            write_all(connection.get(), response_text("400 Bad Request", "text/plain; charset=utf-8", "Bad request."));
            // Goes on with the outer loop, so a stray request such as one for /favicon.ico doesn't
            // use up the listener.
            continue;
        case CallbackVerdict::Kind::Denied:
            write_all(connection.get(), response_text("200 OK", "text/html; charset=utf-8", denied_page()));
            outcome.kind = CallbackOutcome::Kind::Denied;
            return outcome;
        case CallbackVerdict::Kind::Code:
            write_all(connection.get(), response_text("200 OK", "text/html; charset=utf-8", signed_in_page()));
            outcome.kind = CallbackOutcome::Kind::Code;
            outcome.code = std::move(verdict.code);
            return outcome;
        }
    }
}

}
