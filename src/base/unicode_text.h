#pragma once

// Small text rules used across the program: UTF-8 checks, Unicode white space and counting in
// Unicode scalar values rather than bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley {

bool is_valid_utf8(std::string_view text);

// The scalar values of valid UTF-8 text (nothing when it is not valid).
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without Unicode white space at either end; valid UTF-8 is assumed.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

std::size_t scalar_count(std::string_view text);
// The first `count` characters (code points) of UTF-8 text, counted by their lead bytes.
std::string first_characters(std::string_view text, std::size_t count);
// The first `count` scalar values of `text` (all of it when it has fewer).
std::string_view scalar_prefix(std::string_view text, std::size_t count);

}
