#pragma once

// The rules the webview shell applies to what a page asks of it: which windows get the shell's own
// operations, which URLs the opener takes, which files it never opens, and the page's
// content-security policy.

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostley::platform {

// The scheme the embedded front end is served under (ostley://localhost/index.html).
inline constexpr std::string_view app_asset_scheme = "ostley";
inline constexpr std::string_view preview_scheme = "vemra-preview";

// The application's name and identifier.
inline constexpr std::string_view app_product_name = "Vemra Ostley";
inline constexpr std::string_view app_identifier = "ai.nestrel.ostley";

// A window gets the shell's page operations when its label is `main` or begins with "task-".
bool window_has_grants(std::string_view label);

// The opener's URL scope: mailto:, tel:, http://, https:// and file:// URLs.
bool opener_scope_allows(std::string_view url);

// Refuses file:// URLs that name an executable file or a desktop entry (they would run a program
// rather than show a document). Other URLs pass unchanged.
Result<void> check_opener_target(std::string_view url);

// The content-security policy of the app's page.
std::string app_content_security_policy();

}
