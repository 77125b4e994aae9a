#pragma once

// A task artifact's content for the preview pane: images, PDF and HTML files whole (up to 25 MiB),
// source code and Markdown as text (up to 256 KiB), Word documents converted to HTML with pandoc, or
// with soffice when pandoc fails, and sent raw when neither renders them.

#include "analysis/listing_records.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostley::analysis {

inline constexpr std::uint64_t artifact_text_limit = 262'144;
inline constexpr std::uint64_t artifact_file_limit = 26'214'400;
// The converters run on the serial command thread: a document that hangs one must not hold it long.
inline constexpr std::chrono::seconds pandoc_time_limit { 60 };
inline constexpr std::chrono::seconds soffice_time_limit { 120 };

// Body of `read_artifact`.
Result<ArtifactContent> preview_artifact(std::string_view cwd, std::string_view path);

ArtifactContent make_artifact_content(std::string_view kind, std::string_view mime, std::string_view bytes, bool truncated);

// The longest prefix of the bytes that is valid UTF-8.
std::string_view valid_utf8_prefix(std::string_view bytes);

}
