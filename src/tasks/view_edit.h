#pragma once

// File-tool rows of the task view: replaying an edit on a file's held content, telling whether a
// tool input carries edit fields, and rewriting a row so that it keeps a digest and a size in place
// of the file text.

#include "json/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostley::tasks {

// The content after the edit: the old text (the first of `old`, `old_str`, `old_string` present and
// not null) replaced at its first occurrence by the new text (likewise from `new`, `new_str`,
// `new_string`), with the replacement patterns of a JavaScript string replace ($$, $&, $`, $').
// Unchanged when the old text does not occur; nothing without held content or string texts.
std::optional<std::string> parse_edit_input(std::optional<std::string> const& content, json::Value const& input);

// Whether the input has any of the six edit keys, whatever their values.
bool has_edit_fields(json::Value const& input);

// In the row's `input` object: `content` removed (with `content_sha256` of it when it was a string),
// the six edit keys removed, `content_bytes` set to `size`. A row without an input object stays.
void elide_tool_content(json::Value& row, std::uint64_t size);

// Length in UTF-16 code units, the unit in which the page measures strings.
std::uint64_t utf16_length(std::string_view text);

}
