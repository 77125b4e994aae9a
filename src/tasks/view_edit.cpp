/*
 * Works on the input of file tools: replays an edit on known content, detects edit fields, swaps
 * file text for a digest and size, and measures text. The three spellings of the old and new keys
 * are shared by replay, detection and removal, so a spelling added to the arrays takes effect in
 * all three. None of the functions keeps state between calls.
 */
#include "tasks/view_edit.h"

#include "platform/crypto.h"

#include <array>
#include <string_view>

namespace ostley::tasks {

namespace {

    constexpr std::array<std::string_view, 3> old_keys { "old", "old_str", "old_string" };
    constexpr std::array<std::string_view, 3> new_keys { "new", "new_str", "new_string" };

    // The first key present with a value that is not null; that value must be a string.
    std::optional<std::string> first_text(json::Value const& input, std::array<std::string_view, 3> const& keys)
    {
        for (auto key : keys) {
            auto const* value = input.find(key);
            if (!value || value->is_null())
                continue;
            // A value of the wrong type ends the search: {"old":5,"old_str":"x"} gives nothing,
            // while {"old":null,"old_str":"x"} gives "x".
            if (!value->is_string())
                return std::nullopt;
            return value->as_string();
        }
        return std::nullopt;
    }

    std::string expand_replacement(std::string_view replacement, std::string_view before, std::string_view matched, std::string_view after)
    {
        std::string out;
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            // A `$` in last place has no partner and is copied as it is.
            if (c != '$' || i + 1 == replacement.size()) {
                out += c;
                continue;
            }
            switch (replacement[i + 1]) {
            case '$':
                out += '$';
                break;
            case '&':
                out += matched;
                break;
            case '`':
                out += before;
                break;
            case '\'':
                out += after;
                break;
            default:
                out += c;
                continue; // the next character is copied on its own turn
            }
            // Skips the second character of a pattern, so "$$&" gives "$&" and the `&` is not read
            // as part of another pattern. Unknown pairs such as "$1" stay unchanged.
            ++i;
        }
        return out;
    }

}

std::optional<std::string> parse_edit_input(std::optional<std::string> const& content, json::Value const& input)
{
    auto old_text = first_text(input, old_keys);
    if (!old_text)
        return std::nullopt;
    auto new_text = first_text(input, new_keys);
    if (!new_text || !content)
        return std::nullopt;
    // An empty old text matches at position 0, so the new text goes in front of the content.
    auto at = content->find(*old_text);
    if (at == std::string::npos)
        return content;
    std::string_view whole(*content);
    auto before = whole.substr(0, at);
    auto after = whole.substr(at + old_text->size());
    auto result = std::string(before);
    // With content "a b c", old text "b" and new text "[$&]", before is "a ", after is " c" and
    // the result is "a [b] c".
    result += expand_replacement(*new_text, before, *old_text, after);
    result += after;
    return result;
}

bool has_edit_fields(json::Value const& input)
{
    for (auto const& keys : { old_keys, new_keys })
        for (auto key : keys)
            if (input.find(key))
                return true;
    return false;
}

void elide_tool_content(json::Value& row, std::uint64_t size)
{
    auto* input = row.find("input");
    if (!input || !input->is_object())
        return;
    if (auto const* content = input->find("content")) {
        std::optional<std::string> digest;
        // The digest has to be computed before the erase below, which destroys the string it
        // reads.
        if (content->is_string())
            digest = platform::sha256_hex(content->as_string());
        input->erase("content");
        if (digest)
            input->set("content_sha256", std::move(*digest));
    }
    for (auto const& keys : { old_keys, new_keys })
        for (auto key : keys)
            input->erase(key);
    input->set("content_bytes", json::Value(static_cast<std::uint64_t>(size)));
}

std::uint64_t utf16_length(std::string_view text)
{
    std::uint64_t units = 0;
    for (unsigned char c : text) {
        // Continuation bytes add nothing, so each character counts once, at its lead byte. A lead
        // of 0xF0 or more starts a character above U+FFFF, which takes two units: "aé" gives 2,
        // and one such character alone gives 2.
        if ((c & 0xC0) == 0x80)
            continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

}
