#include "support/http_stub.h"

#include "platform/http.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ostley::testing {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Reads until `wanted` bytes are in `buffer` or the peer stops; gives up when the stub stops.
bool read_more(int fd, std::string& buffer, std::atomic<bool> const& stopping)
{
    char chunk[16384];
    while (!stopping) {
        pollfd p { fd, POLLIN, 0 };
        int ready = poll(&p, 1, 50);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

}

std::optional<std::string> StubRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (key == name)
            return value;
    return std::nullopt;
}

HttpStub::HttpStub()
{
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen_fd < 0)
        throw std::runtime_error("http stub: socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen_fd, 64) != 0)
        throw std::runtime_error("http stub: bind");
    socklen_t length = sizeof address;
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

HttpStub::~HttpStub()
{
    m_stopping = true;
    m_changed.notify_all();
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (auto& worker : m_workers)
        if (worker.joinable())
            worker.join();
    ::close(m_listen_fd);
}

std::string HttpStub::url() const
{
    return fmt::format("http://127.0.0.1:{}", m_port);
}

void HttpStub::route(std::string method, std::string target, StubResponse response)
{
    std::lock_guard lock(m_mutex);
    m_routes[{ std::move(method), std::move(target) }] = std::move(response);
}

std::vector<StubRequest> HttpStub::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool HttpStub::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void HttpStub::accept_loop()
{
    while (!m_stopping) {
        pollfd p { m_listen_fd, POLLIN, 0 };
        if (poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

void HttpStub::serve(int fd)
{
    std::string buffer;
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!read_more(fd, buffer, m_stopping))
            return;

    StubRequest request;
    std::string_view head(buffer.data(), head_end);
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    std::size_t content_length = 0;
    bool chunked = false;
    for (auto rest = line_end == std::string_view::npos ? std::string_view {} : head.substr(line_end + 2); !rest.empty();) {
        auto end = rest.find("\r\n");
        auto header_line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 2);
        auto colon = header_line.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto name = lower(trim(header_line.substr(0, colon)));
        auto value = std::string(trim(header_line.substr(colon + 1)));
        if (name == "content-length")
            content_length = std::stoul(value);
        if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos)
            chunked = true;
        request.headers.emplace_back(std::move(name), std::move(value));
    }

    std::string body = buffer.substr(head_end + 4);
    if (chunked) {
        // Only whole chunked bodies are read: size line, data, CRLF, until the zero chunk.
        std::string decoded;
        std::size_t at = 0;
        while (true) {
            std::size_t size_end;
            while ((size_end = body.find("\r\n", at)) == std::string::npos)
                if (!read_more(fd, body, m_stopping))
                    return;
            auto size = std::stoul(body.substr(at, size_end - at), nullptr, 16);
            while (body.size() < size_end + 2 + size + 2)
                if (!read_more(fd, body, m_stopping))
                    return;
            if (size == 0)
                break;
            decoded += body.substr(size_end + 2, size);
            at = size_end + 2 + size + 2;
        }
        body = std::move(decoded);
    } else {
        while (body.size() < content_length)
            if (!read_more(fd, body, m_stopping))
                return;
        body.resize(content_length);
    }
    request.raw_body = body;
    request.body = body;
    if (request.header("content-encoding") == "gzip") {
        if (auto decoded = platform::http::gzip_decompress(body)) {
            request.body = std::move(*decoded);
            request.body_decoded = true;
        }
    }

    StubResponse response { .status = 404 };
    {
        std::lock_guard lock(m_mutex);
        auto it = m_routes.find({ request.method, request.target });
        if (it != m_routes.end())
            response = it->second;
        m_requests.push_back(request);
    }
    m_changed.notify_all();

    if (response.delay.count() > 0) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, response.delay, [&] { return m_stopping.load(); });
        if (m_stopping)
            return;
    }
    auto out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason_phrase(response.status));
    for (auto const& [name, value] : response.headers)
        out += fmt::format("{}: {}\r\n", name, value);
    out += fmt::format("content-length: {}\r\nconnection: close\r\n\r\n", response.announced_length.value_or(response.body.size()));
    out += response.body;
    send_all(fd, out);
}

}
