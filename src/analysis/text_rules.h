#pragma once

// Text rules the analysis applies to names it reads from projects: Unicode lower case and letter
// classes, ASCII folding, and the lossy decoding of names and outputs.

#include <filesystem>
#include <string>
#include <string_view>

namespace ostley::analysis {

// Full Unicode lower case of valid UTF-8 (a text that is not valid is lowered in ASCII only).
std::string lower_unicode(std::string_view text);
std::string lower_ascii(std::string_view text);

// A Unicode letter or number (the alphabetic and numeric properties).
bool is_unicode_alnum(char32_t c);

// Unicode White_Space at both ends removed (of valid UTF-8).
std::string_view trim_white(std::string_view text);
std::string_view trim_white_end(std::string_view text);

// The extension of a file name: the text after its last dot, none for a name without a dot or
// whose only dot comes first (".env").
std::string_view name_extension(std::string_view name);
// The last component of a path with "/" separators (the whole text when it has none).
std::string_view last_component(std::string_view path);
// Whether `path` lies in `root` (or is it), compared component by component, so "work2" is not in
// "work". Both are taken as given: the caller resolves them first.
bool lies_within(std::filesystem::path const& root, std::filesystem::path const& path);

}
