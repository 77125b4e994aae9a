#pragma once

// The application's fixed configuration, built once at start-up before the first window opens.

#include "base/result.h"
#include "platform/webview_shell.h"

#include <string>
#include <vector>

namespace ostley::app {

struct PackageInfo {
    std::string name;
    std::string version;
};

struct AppContext {
    PackageInfo package;
    std::string product_name;
    std::string identifier;
    std::vector<platform::WindowSpec> windows;
    std::string asset_scheme;
    std::string content_security_policy;
};

// Builds the context and installs the embedded asset table the page is served from.
Result<AppContext> generate_app_context();

}
