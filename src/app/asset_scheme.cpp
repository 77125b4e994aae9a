#include "app/asset_scheme.h"

#include "platform/asset_table.h"

namespace ostley::app {

platform::SchemeHandler asset_scheme_handler(std::string content_security_policy)
{
    return [policy = std::move(content_security_policy)](
               platform::SchemeRequest request, std::function<void(platform::SchemeResponse)> respond) {
        auto asset = platform::find_asset(request.path);
        if (!asset) {
            respond({ 404, "text/plain; charset=utf-8", {}, "not found" });
            return;
        }
        platform::SchemeResponse response;
        response.content_type = std::string(asset->content_type);
        if (response.content_type.starts_with("text/html"))
            response.headers.emplace_back("Content-Security-Policy", policy);
        response.body = std::move(asset->bytes);
        respond(std::move(response));
    };
}

}
