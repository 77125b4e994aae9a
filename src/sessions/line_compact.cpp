/*
 * Sorts a log line into plain text, another JSON object or neither, and shortens the one long
 * string an event may carry. Parsing tries the line as it stands and goes on to a repaired copy
 * only when that fails. The shortening works in place on an object that is already parsed: it
 * steps through UTF-8 bytes but counts UTF-16 units, and its result says whether the string
 * changed.
 */
#include "sessions/line_compact.h"

#include "sessions/text_chars.h"
#include "json/reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ostley::sessions {

namespace {

// Both limits count UTF-16 code units, not bytes: 16,384 three-byte characters just fit and take
// 49,152 bytes.
constexpr std::size_t TurnTextUnits = 16384;
constexpr std::size_t ToolTailUnits = 2000;

std::optional<json::Value> parse_strict(std::string_view text)
{
    auto value = json::parse_value(text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// The four hex digits at `at` as a number; none when there are fewer than four or one is not hex.
std::optional<std::uint32_t> hex4(std::string_view line, std::size_t at)
{
    // Checked before any byte is read, so callers may pass an `at` close to or past the end of the
    // line.
    if (at + 4 > line.size())
        return std::nullopt;
    std::uint32_t n = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        char c = line[k];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = std::uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = std::uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = std::uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, then 14 * 16 +
        // 9 = 233.
        n = n * 16 + digit;
    }
    return n;
}

bool is_high_surrogate(std::uint32_t n) { return n >= 0xD800 && n <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t n) { return n >= 0xDC00 && n <= 0xDFFF; }

// The line with every `\uXXXX` escape of an unpaired surrogate half turned into `\ufffd`; none when
// there was no such escape.
std::optional<std::string> mend_unpaired_surrogates(std::string_view line)
{
    std::string mended;
    // Everything before `copied` is already in `mended` or replaced there; sound text is appended
    // in whole runs, only when a bad escape or the end is reached.
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '\\') {
            ++i;
            continue;
        }
        if (i + 1 >= line.size() || line[i + 1] != 'u') {
            i += 2; // an escaped backslash before a `u` is not an escape of its own
            continue;
        }
        auto number = hex4(line, i + 2);
        // A full pair is 12 characters, so the size test must come before the looks at i + 6 and i
        // + 7.
        if (number && is_high_surrogate(*number) && i + 12 <= line.size() && line[i + 6] == '\\' && line[i + 7] == 'u') {
            if (auto low = hex4(line, i + 8); low && is_low_surrogate(*low)) {
                i += 12;
                continue;
            }
        }
        if (number && (is_high_surrogate(*number) || is_low_surrogate(*number))) {
            mended.append(line.substr(copied, i - copied));
            mended.append("\\ufffd");
            copied = i + 6;
        }
        i += 6;
    }
    // A replacement sets `copied` to at least 6, so zero can only mean that nothing was replaced.
    if (copied == 0)
        return std::nullopt;
    if (copied < line.size())
        mended.append(line.substr(copied));
    return mended;
}

// UTF-16 code units of a character of that many bytes: only four-byte characters lie outside the
// Basic Multilingual Plane.
std::size_t utf16_units(std::size_t bytes) { return bytes == 4 ? 2 : 1; }

std::string_view utf16_head(std::string_view text, std::size_t max_units)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t bytes = utf8_sequence_length(static_cast<unsigned char>(text[i]));
        if (units + utf16_units(bytes) > max_units)
            break;
        units += utf16_units(bytes);
        i += bytes;
    }
    // A sequence length read from the first byte of a character cut short can carry `i` past the
    // end, hence the clamp.
    return text.substr(0, std::min(i, text.size()));
}

std::string_view utf16_tail(std::string_view text, std::size_t max_units)
{
    std::size_t units = 0;
    std::size_t start = text.size();
    while (start > 0) {
        std::size_t begin = start - 1;
        // Steps back over continuation bytes (10xxxxxx) to the byte that starts the character.
        // With a limit of 2,000 and 1,999 units taken, a four-byte character before them would
        // make 2,001, so the tail stays at 1,999.
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        std::size_t char_units = utf16_units(start - begin);
        if (units + char_units > max_units)
            break;
        units += char_units;
        start = begin;
    }
    return text.substr(start);
}

}

std::optional<json::Value> parse_json_line_lenient(std::string_view line)
{
    if (auto value = parse_strict(line))
        return value;
    if (line.find("\\u") == std::string_view::npos)
        return std::nullopt;
    auto mended = mend_unpaired_surrogates(line);
    if (!mended)
        return std::nullopt;
    return parse_strict(*mended);
}

CompactLine compact_event_line(std::string_view line)
{
    auto value = parse_json_line_lenient(line);
    if (!value || !value->is_object())
        return CompactUnparsed {};
    // The exact member count keeps a text event with an extra member whole, as a CompactEvent,
    // instead of losing that member.
    if (value->as_object().size() == 2) {
        auto const* type = value->find("type");
        auto const* text = value->find("text");
        if (type && type->is_string() && type->as_string() == "text" && text && text->is_string())
            return CompactText { text->as_string() };
    }
    return CompactEvent { std::move(*value) };
}

bool compact_field_for_type(json::Value& event, bool text_events_shown)
{
    auto const* type = event.find("type");
    if (!type || !type->is_string())
        return false;
    bool turn_done = type->as_string() == "turn_done";
    if (!turn_done && type->as_string() != "tool_result")
        return false;
    auto* member = event.find(turn_done ? "text" : "tail");
    if (!member || !member->is_string())
        return false;
    std::string& old_text = member->as_string();
    std::string_view kept;
    if (turn_done)
        kept = text_events_shown ? std::string_view() : utf16_head(old_text, TurnTextUnits);
    else
        kept = utf16_tail(old_text, ToolTailUnits);
    // The kept part is a head or tail of the old text, so equal lengths mean equal texts.
    if (kept.size() == old_text.size())
        return false;
    // The copy is made before the assignment because `kept` points into the very string being
    // overwritten.
    old_text = std::string(kept);
    return true;
}

}
