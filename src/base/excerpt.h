#pragma once

// How much of a value an error text quotes: a value of any size that a caller sent must not come
// back whole in the error.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostley {

inline constexpr std::size_t quoted_value_characters = 200;

// `text` as it is when it has at most `limit` characters (Unicode scalar values), else its first
// `limit` characters followed by the cut mark.
std::string excerpt_for_error(std::string_view text, std::size_t limit = quoted_value_characters);

// Nothing when `kept` is all of `whole`, else "…" and " (N bytes in all)", so that the reader sees
// where the quote was cut.
std::string cut_mark(std::string_view whole, std::string_view kept);

}
