/*
 * Quotes the head of a long value, cut between characters, and compares byte sizes to tell whether
 * anything was left out.
 */
#include "base/excerpt.h"

#include "base/unicode_text.h"

namespace ostley {

std::string excerpt_for_error(std::string_view text, std::size_t limit)
{
    auto kept = scalar_prefix(text, limit);
    return std::string(kept) + cut_mark(text, kept);
}

std::string cut_mark(std::string_view whole, std::string_view kept)
{
    if (kept.size() == whole.size())
        return {};
    return "\u2026 (" + std::to_string(whole.size()) + " bytes in all)";
}

}
