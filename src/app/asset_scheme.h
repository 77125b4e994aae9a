#pragma once

#include "platform/webview_shell.h"

#include <string>

namespace ostley::app {

// Serves the embedded front end: the table's files, decompressed, with their content types; the page
// itself carries the app's content-security policy.
platform::SchemeHandler asset_scheme_handler(std::string content_security_policy);

}
