#pragma once

// The program's HTTP client (libcurl): TLS against the system's certificate store, redirects never
// followed (a 3xx answer is returned as it is), one overall deadline per request, and a cap on the
// response body. Every call is independent and may run on any thread.

#include "base/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::platform::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string method { "GET" }; // "GET", "POST", "PUT", "DELETE" …
    std::string url;              // http:// or https:// only
    std::vector<Header> headers;  // sent in this order; no user-agent is added
    std::string body;             // sent as given (see gzip_compress)
    std::chrono::milliseconds timeout { std::chrono::seconds(30) };         // connect, send and read together
    std::chrono::milliseconds connect_timeout { std::chrono::seconds(30) }; // connecting alone
    std::size_t max_response_bytes { 10 * 1024 * 1024 };                    // after gzip decoding
    bool accept_gzip { true }; // announce gzip and decode such answers
    // Told, on the sending thread, each time a part of the body arrived: the bytes received so far and
    // the length the answer announced (nothing when it announced none).
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> announced)> on_progress;
};

struct Response {
    long status { 0 };
    std::vector<Header> headers; // names in lower case, in the order received
    std::string body;
    // Set when the body could not be read whole (larger than the cap, a broken encoding); `body` then
    // holds what arrived.
    std::optional<std::string> body_error;

    std::optional<std::string_view> header(std::string_view name) const; // case-insensitive
};

// Sends one request. No answer at all (name resolution, connection, TLS, deadline) is an error with
// the client's description; any status, 4xx and 5xx included, is a Response.
Result<Response> send(Request const& request);

// A gzip member (RFC 1952) of `bytes`, deflated at `level`.
Result<std::string> gzip_compress(std::string_view bytes, int level = 6);
// The payload of gzip data; fails when it is not gzip or would exceed `max_bytes`.
Result<std::string> gzip_decompress(std::string_view bytes, std::size_t max_bytes = 64 * 1024 * 1024);

}
