#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostley::tools {

// UTF-8 with each invalid sequence (its maximal valid-looking prefix) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Lines ending at `\n`, a `\r` before it dropped; a last line without `\n` counts when non-empty.
std::vector<std::string_view> split_lines(std::string_view text);

// The pieces between the separators, in order, empty ones included ("" gives one empty piece).
std::vector<std::string_view> split_on(std::string_view text, char separator);

}
