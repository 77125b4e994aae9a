/*
 * Splits a preview URL into host and port by plain text scanning, and separately tests whether a
 * host and port accept TCP connections. `port_answers` resolves the name and tries the addresses
 * in turn through `connects_within`, which bounds the wait with a non-blocking socket. No HTTP
 * request is sent.
 */
#include "preview/http_url.h"

#include "platform/fd.h"

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace ostley::preview {

std::optional<std::uint16_t> parse_port_number(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Also catches a lone "+", which is empty once its sign is removed.
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint32_t(c - '0');
        // Checking after each digit keeps the sum within 32 bits: at most 65535 * 10 + 9 is
        // reached before the return.
        if (value > 65535)
            return std::nullopt;
    }
    return std::uint16_t(value);
}

std::optional<HostPort> parse_http_url(std::string_view url)
{
    std::uint16_t port = 0;
    if (url.starts_with("http://")) {
        url.remove_prefix(7);
        port = 80;
    } else if (url.starts_with("https://")) {
        url.remove_prefix(8);
        port = 443;
    } else {
        return std::nullopt;
    }
    std::string_view authority = url.substr(0, url.find('/'));
    std::string_view host;
    std::optional<std::string_view> port_text;
    if (authority.starts_with('[')) {
        // A bracketed IPv6 address holds colons of its own.
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (rest.starts_with(':'))
            port_text = rest.substr(1);
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port_text = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    // "localhost:5173" gives 5173 and "localhost:3000:x" gives 3000, while "localhost:abc" or
    // "localhost:" keeps the scheme's port instead of failing the whole URL.
    if (port_text) {
        std::string_view number = port_text->substr(0, port_text->find(':'));
        if (auto parsed = parse_port_number(number))
            port = *parsed;
    }
    return HostPort { std::string(host), port };
}

namespace {

    bool connects_within(addrinfo const& address, int timeout_ms)
    {
        platform::Fd socket_fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
        if (!socket_fd)
            return false;
        if (::connect(socket_fd.get(), address.ai_addr, address.ai_addrlen) == 0)
            return true;
        // A non-blocking connect normally reports EINPROGRESS, meaning the attempt goes on in the
        // background; other errors are final for this address.
        if (errno != EINPROGRESS)
            return false;
        pollfd ready { socket_fd.get(), POLLOUT, 0 };
        int polled;
        // A signal can interrupt the wait without saying anything about the connection, so the
        // poll is repeated.
        do
            polled = ::poll(&ready, 1, timeout_ms);
        while (polled < 0 && errno == EINTR);
        if (polled <= 0)
            return false;
        // A refused connection also wakes the poll, so readiness alone proves nothing; SO_ERROR
        // holds the outcome, with 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

}

bool port_answers(std::string_view host, std::uint16_t port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string host_text(host);
    std::string port_text = std::to_string(port);
    if (::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found) != 0 || !found)
        return false;
    bool answered = false;
    // A name such as localhost may resolve to both an IPv6 and an IPv4 address while the server
    // listens on one. The limit applies to each address, so two silent ones can take about 800 ms,
    // after the name lookup.
    for (addrinfo* address = found; address && !answered; address = address->ai_next)
        answered = connects_within(*address, 400);
    ::freeaddrinfo(found);
    return answered;
}

}
