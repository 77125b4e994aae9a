#pragma once

// Task artifact pages shown in the window through the `vemra-preview` scheme: `preview_page`
// registers a task workspace under a random token, and the scheme serves the files under it with
// headers that keep them sandboxed and uncached.

#include "base/result.h"
#include "platform/managed_state.h"
#include "platform/webview_shell.h"
#include "preview/preview_records.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ostley::preview_serve {

// The folders served under the preview URI scheme, by token.
struct PreviewRoots {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path, std::less<>> roots;
};

inline constexpr std::uint64_t served_file_limit = 26'214'400; // 25 MiB

// Checks that the page is an HTML artifact inside the workspace (a known task root) and registers the
// workspace; answers its token and the page's path relative to it.
Result<preview::PreviewPageResult> preview_page_body(
    PreviewRoots& roots, std::vector<std::string> const& known_roots, std::string_view cwd, std::string_view path);

// One request of the scheme answered from the roots and the disk.
platform::SchemeResponse preview_protocol(PreviewRoots& roots, platform::SchemeRequest const& request);

// The content type of a served file by its extension.
std::string_view preview_content_type(std::string_view name);

// The scheme's handler: each request becomes a job on the blocking pool that finds the roots in the
// managed state and answers through `preview_protocol`.
platform::SchemeHandler preview_scheme_handler(std::shared_ptr<platform::ManagedState> state);

}
