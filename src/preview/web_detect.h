#pragma once

// Whether a workspace holds a web front end that can be previewed, which folder holds it, the
// command that starts its dev server and the address that server answers on. Reads files only.

#include "preview/preview_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostley::preview {

std::optional<WebDetect> detect_web_app(std::string_view workspace);

// The command of package.json's dev script ("dev", else "start"); nothing when there is none.
std::optional<std::string> dev_script_command(std::string_view package_json);

}
