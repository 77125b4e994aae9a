/*
 * Trims and picks lines from UTF-8 text, counting Unicode white space and not just ASCII blanks.
 * Both trims decode one code point at a time and stop at the first that is not white space or not
 * decodable, so they never cut a character in half. The functions that return a view point into
 * the caller's text, which must live as long as the result.
 */
#include "worktrees/git_text.h"

#include "tools/text.h"

#include <optional>

namespace ostley::worktrees {

namespace {

    bool is_white_space(char32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
            || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
            || c == 0x3000;
    }

    // The code point that starts at `at` and its length in bytes; nothing for a byte that does not
    // start a well-formed sequence (such bytes are never white space).
    std::optional<std::pair<char32_t, std::size_t>> code_point_at(std::string_view text, std::size_t at)
    {
        auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return std::nullopt;
        // The mask drops the length bits of the first byte, and each later byte adds six bits. For
        // E3 80 80 the length is 3 and the mask 0x0F, so the value goes 0x3, 0xC0, 0x3000, the
        // ideographic space.
        char32_t value = length == 1 ? byte : byte & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            value = (value << 6) | (next & 0x3F);
        }
        return std::pair { value, length };
    }

    std::string_view trim_white_space_start(std::string_view text)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            auto point = code_point_at(text, at);
            if (!point || !is_white_space(point->first))
                break;
            at += point->second;
        }
        return text.substr(at);
    }

}

std::string_view trim_white_space_end(std::string_view text)
{
    while (!text.empty()) {
        // Step back to the first byte of the last code point.
        std::size_t start = text.size() - 1;
        // A sequence has at most four bytes, so three steps back are enough, and a long run of
        // stray continuation bytes is not walked through.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto point = code_point_at(text, start);
        // The code point must end exactly at the end of the text. For a blank followed by a stray
        // 0x80, the step back lands on the blank, whose length of 1 falls short of the end, so
        // both bytes stay.
        if (!point || start + point->second != text.size() || !is_white_space(point->first))
            break;
        text.remove_suffix(point->second);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text)
{
    return trim_white_space_end(trim_white_space_start(text));
}

// Returns a trimmed copy of the first line that is not blank, or an empty string when there is
// none.
std::string first_meaningful_line(std::string_view text)
{
    for (auto line : tools::split_lines(text)) {
        auto trimmed = trim_white_space(line);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return {};
}

std::string_view strip_repeated_prefix(std::string_view text, std::string_view prefix)
{
    // An empty prefix matches every text and removes nothing, so without the first test the loop
    // would never end. With the prefix "a/", "a/a/x" becomes "x".
    while (!prefix.empty() && text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

}
