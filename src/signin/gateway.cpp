/*
 * Sends the program's authenticated requests and reduces each exchange to the response text or one
 * error string. The pass-through commands check method and path against the allow-list before
 * credentials are loaded; the docs and ingest uploads go to the shared POST helper with fixed
 * paths. Every POST ends in gateway_request, which compresses the body, and GET and POST share one
 * request builder and one reader of responses.
 */
#include "signin/gateway.h"

#include "platform/client_identity.h"
#include "signin/credential_store.h"
#include "signin/gateway_paths.h"
#include "signin/text_rules.h"

#include <fmt/format.h>

#include <chrono>

namespace ostley::signin {

namespace {

constexpr std::chrono::seconds get_deadline { 30 };
constexpr std::chrono::seconds post_deadline { 210 };
constexpr std::chrono::seconds connect_deadline { 30 };
constexpr std::size_t max_response_bytes = 10 * 1024 * 1024;

platform::http::Request gateway_http_request(std::string_view method, std::string_view base, std::string_view key, std::string_view path)
{
    platform::http::Request request;
    request.method = std::string(method);
    request.url = gateway_url(base, path);
    request.headers.push_back({ std::string(platform::surface_header), std::string(platform::client_surface) });
    request.headers.push_back({ std::string(platform::session_header), platform::client_session_id() });
    request.headers.push_back({ "authorization", fmt::format("Bearer {}", key) });
    if (method == "POST") {
        request.headers.push_back({ "content-type", "application/json" });
        // Promises a compressed body that this function does not set: the caller has to fill
        // request.body with gzip data, as gateway_request does.
        request.headers.push_back({ "content-encoding", "gzip" });
    }
    request.headers.push_back({ "accept", "application/json" });
    request.timeout = method == "POST" ? post_deadline : get_deadline;
    request.connect_timeout = connect_deadline;
    request.max_response_bytes = max_response_bytes;
    request.accept_gzip = true;
    return request;
}

Result<std::string> post_with_stored_credentials(std::string_view path, std::string_view body)
{
    // Without credentials the error is returned here and nothing is sent.
    auto credentials = TRY(load_gateway_credentials());
    return gateway_request(credentials.url, credentials.key, path, body);
}

}

std::string gateway_url(std::string_view base, std::string_view path)
{
    // Slashes are stripped from the base only: a base ending in "//" and the path "/v1/review"
    // join with a single slash, and so does "v1/review".
    while (base.ends_with('/'))
        base.remove_suffix(1);
    if (path.starts_with('/'))
        return fmt::format("{}{}", base, path);
    return fmt::format("{}/{}", base, path);
}

Result<std::string> gateway_response_text(Result<platform::http::Response> const& exchange)
{
    // No response arrived, so the message goes out without the "gateway " prefix that marks an
    // answer with an error status.
    if (!exchange)
        return fail(exchange.error().message);
    auto const& response = *exchange;
    bool readable = !response.body_error && is_utf8_text(response.body);
    // The status is judged before the body. A 502 with a body cut short gives "gateway 502: " and
    // nothing after it, while the same cut at 200 returns the body's error.
    if (response.status >= 400)
        return fail(fmt::format("gateway {}: {}", response.status, readable ? response.body : std::string()));
    if (response.body_error)
        return fail(*response.body_error);
    if (!readable)
        return fail("the response body is not valid UTF-8");
    return response.body;
}

Result<std::string> gateway_get_body(std::string_view path)
{
    if (!gateway_path_allowed("GET", path))
        return fail(fmt::format("path not allowed: {}", path));
    auto credentials = TRY(load_gateway_credentials());
    return gateway_response_text(platform::http::send(gateway_http_request("GET", credentials.url, credentials.key, path)));
}

Result<std::string> gateway_post_body(std::string_view path, std::string_view body)
{
    if (!gateway_path_allowed("POST", path))
        return fail(fmt::format("path not allowed: {}", path));
    return post_with_stored_credentials(path, body);
}

// URL and key come from the caller, so this works with credentials that are not the stored ones.
Result<std::string> gateway_request(std::string_view base, std::string_view key, std::string_view path, std::string_view body)
{
    auto request = gateway_http_request("POST", base, key, path);
    request.body = TRY(platform::http::gzip_compress(body, 6));
    return gateway_response_text(platform::http::send(request));
}

Result<std::string> post_docs_snapshot(std::string_view body)
{
    // This path and the ingest one are not on the allow-list; gateway_post_body would refuse them.
    return post_with_stored_credentials("/ulnq/docs", body);
}

Result<std::string> post_code_ingest(std::string_view body)
{
    return post_with_stored_credentials("/ulnq/ingest", body);
}

}
