#pragma once

// Image files turned into `data:` URLs, so the page can show them without reaching the disk.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::analysis {

inline constexpr std::uint64_t workspace_image_limit = 12 * 1024 * 1024;
inline constexpr std::uint64_t screenshot_limit = 8'000'000;

// An image that lies inside the task workspace once both paths are resolved, as a data URL typed by
// its extension (its content is not examined). The file is reached from the resolved workspace one
// component at a time without following links, so a link swapped in after the check is refused too.
Result<std::string> image_data_url(std::string_view workspace, std::string_view path);

// A PNG, JPEG, GIF or WebP file whose content starts with its type's signature, as a data URL.
Result<std::string> read_image_file(std::string_view path);

// The inspect card's screenshot: `read_image_file` of a whole path. The agent may have written it
// anywhere, so the path is not tied to a folder; but it is never read against our own folder.
Result<std::string> read_screenshot(std::string const& path);

}
