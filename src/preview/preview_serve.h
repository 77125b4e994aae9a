#pragma once

#include "platform/webview_shell.h"

#include <mutex>

namespace ostley::preview_serve {

// The folders served under the preview URI scheme, by token.
struct PreviewRoots {
    std::mutex mutex;
};

// Answers a request to the `vemra-preview` scheme.
// FIXME: answers 404 until preview serving lands.
inline void preview_scheme_handler(platform::SchemeRequest, std::function<void(platform::SchemeResponse)> respond)
{
    respond(platform::SchemeResponse { 404, "text/plain; charset=utf-8", {}, "not found" });
}

}
