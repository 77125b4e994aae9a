#pragma once

// The client for the program's own requests to the maker's service: the stored key as bearer, the
// client identity headers, gzip request bodies, and the error form the page and the indexer read
// ("gateway " + status + ": " + body).

#include "base/result.h"
#include "platform/http.h"

#include <string>
#include <string_view>

namespace ostley::signin {

std::string gateway_url(std::string_view base, std::string_view path);

// The pass-through commands' bodies: refused outside the allow-list, then sent with the stored
// credentials. The answer is the response text.
Result<std::string> gateway_get_body(std::string_view path);
Result<std::string> gateway_post_body(std::string_view path, std::string_view body);

// A POST of `body`, gzip-compressed, without the allow-list.
Result<std::string> gateway_request(std::string_view base, std::string_view key, std::string_view path, std::string_view body);

// The indexer's two uploads.
Result<std::string> post_docs_snapshot(std::string_view body);
Result<std::string> post_code_ingest(std::string_view body);

Result<std::string> gateway_response_text(Result<platform::http::Response> const& exchange);

}
