#pragma once

// A loopback HTTP/1.1 stand-in for a remote service. It listens on 127.0.0.1 on a free port, answers
// scripted routes (method and target, query included) on its own threads, records every request
// with its headers and its body (gzip bodies decoded), and stops in its destructor. One connection
// carries one request ("connection: close").
//
//     HttpStub stub;
//     stub.route("GET", "/v1/review", { .status = 200, .body = R"({"ok":true})" });
//     ... call stub.url() + "/v1/review" ...
//     EXPECT_EQ(stub.requests().at(0).header("authorization"), "Bearer vmr_x");

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ostley::testing {

struct StubResponse {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers; // sent as given, after the status line
    std::string body;
    std::chrono::milliseconds delay { 0 }; // wait before answering (cut short when the stub stops)
    // The content-length sent in place of the body's size: a larger one makes an answer cut short.
    std::optional<std::size_t> announced_length;
};

struct StubRequest {
    std::string method;
    std::string target; // as on the request line: path and query
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in the order sent
    std::string raw_body;
    std::string body; // raw_body, gzip-decoded when content-encoding is gzip
    bool body_decoded { false };

    std::optional<std::string> header(std::string_view name) const; // lower-case name
};

class HttpStub {
public:
    HttpStub();
    ~HttpStub();
    HttpStub(HttpStub const&) = delete;
    HttpStub& operator=(HttpStub const&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url() const; // "http://127.0.0.1:<port>"

    // Answers `method` `target` with `response` from now on. Unrouted requests get 404 with an empty body.
    void route(std::string method, std::string target, StubResponse response);
    std::vector<StubRequest> requests() const;
    // Waits until at least `count` requests have been recorded.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void accept_loop();
    void serve(int fd);

    int m_listen_fd { -1 };
    std::uint16_t m_port { 0 };
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::pair<std::string, std::string>, StubResponse> m_routes;
    std::vector<StubRequest> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

}
