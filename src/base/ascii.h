#pragma once

// Small ASCII helpers shared by readers of machine-written text (settings values, JSON escapes,
// URL-encoded forms).

#include <string_view>
#include <vector>

namespace ostley {

// The text without leading and trailing ASCII white space (blank, TAB, LF, VT, FF, CR).
inline std::string_view trim_ascii(std::string_view text)
{
    auto const* space = " \t\r\n\v\f";
    auto start = text.find_first_not_of(space);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

// The text without the quote marks (single or double, any number) at either end, as loose readers
// of configuration files take a quoted value.
inline std::string_view strip_quote_marks(std::string_view text)
{
    while (!text.empty() && (text.front() == '"' || text.front() == '\''))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\''))
        text.remove_suffix(1);
    return text;
}

// The value of one hexadecimal digit, either case; -1 for any other character.
inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The lines of machine-written text, a CR before each LF dropped; no empty line after a final LF.
inline std::vector<std::string_view> text_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

}
