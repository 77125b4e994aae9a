#include "signin/text_rules.h"

#include <glib.h>

namespace ostley::signin {

bool is_utf8_text(std::string_view bytes)
{
    // GLib's check refuses NUL bytes, so the text is checked between them.
    while (true) {
        auto nul = bytes.find('\0');
        auto piece = bytes.substr(0, nul);
        if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr))
            return false;
        if (nul == std::string_view::npos)
            return true;
        bytes.remove_prefix(nul + 1);
    }
}

std::string_view trim_white(std::string_view text)
{
    auto is_white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_white(text.back()))
        text.remove_suffix(1);
    return text;
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xc0) != 0x80;
    return count;
}

std::string_view first_characters(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t seen = 0; offset < text.size() && seen < count; ++seen) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80)
            ++offset;
    }
    return text.substr(0, offset);
}

}
