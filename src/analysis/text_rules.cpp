#include "analysis/text_rules.h"

#include "base/utf8.h"
#include "base/unicode_text.h"
#include "platform/unicode_chars.h"

namespace ostley::analysis {

std::string lower_ascii(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string lower_unicode(std::string_view text)
{
    if (!is_utf8(text) || text.find('\0') != std::string_view::npos)
        return lower_ascii(text);
    // The full lower case of the Unicode tables (special casings included).
    return platform::lower_case(text);
}

bool is_unicode_alnum(char32_t c)
{
    return platform::is_letter_or_number(c);
}

std::string_view trim_white(std::string_view text)
{
    return trim_unicode(text);
}

std::string_view trim_white_end(std::string_view text)
{
    return trim_unicode_end(text);
}

std::string_view name_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

std::string_view last_component(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool lies_within(std::filesystem::path const& root, std::filesystem::path const& path)
{
    auto p = path.begin();
    for (auto const& part : root) {
        if (p == path.end() || *p != part)
            return false;
        ++p;
    }
    return true;
}

}
