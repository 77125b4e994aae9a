#pragma once

// Opening a project file outside the program: documents and configuration files in their default
// application, source files in the system's plain editor where there is one, anything else only
// shown in its folder. The handler is chosen from the file's name alone, and no file is ever
// started as a program.

#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::analysis {

enum class OpenKind { Document, Source, Other };

// The resolved file inside the project, or "not a repo-relative path", "the project folder is not
// available", "{rel} does not exist", "{rel} is outside the project", "{rel} is not a file".
Result<std::string> resolve_repo_file(std::string_view root, std::string_view rel);

// By the extension of the path's last component, ASCII letters lowered.
OpenKind open_kind_for(std::string_view path);

// The plain editor of a Windows system from `SystemRoot`; nothing where the variable is unset, not
// UTF-8 or only backslashes (so on this system a source file is shown in its folder).
std::optional<std::string> notepad_path(std::function<std::optional<std::string>(char const*)> const& env);

// Body of `project_file_open`.
Result<void> open_project_file(platform::WebviewShell& shell, std::string_view root, std::string_view rel);

}
