#pragma once

// File contents in the task view. A file-writing tool line keeps its text only while that text is
// the latest the view knows of a file it holds; other versions are rewritten to show the content's
// digest and size. Prose documents are exempt: their lines keep their text.

#include "json/value.h"
#include "tasks/held_files.h"

#include <cstdint>
#include <vector>

namespace ostley::tasks {

// Content longer than this many UTF-16 code units is never held.
inline constexpr std::uint64_t held_content_limit = 0xC000;

// Updates the record for the event line just added as view item `index`, and answers the items
// (earlier ones or this one) whose file content must be stripped now, with the size to show.
std::vector<RowMark> summarise_tool_files(ViewFiles& files, json::Value const& event, std::uint64_t index);

}
