#pragma once

// How a task's artifact is previewed, by its extension, and whether it lies inside the task's
// workspace.

#include <string>
#include <string_view>

namespace ostley::analysis {

// One of "image", "pdf", "html", "markdown", "docx", "code", "other".
std::string_view artifact_preview_kind(std::string_view name);
// The MIME type of a lower-cased extension; "application/octet-stream" for one not listed.
std::string_view artifact_mime_type(std::string_view extension);
// The extension after the last dot of the last component, ASCII letters lowered; empty when there is
// none (".env" has none) or it is not UTF-8.
std::string artifact_extension(std::string_view name);
// Both paths resolved; true when the path lies in the workspace, compared component by component.
bool artifact_in_workspace(std::string_view workspace, std::string_view path);

}
