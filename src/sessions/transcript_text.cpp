/*
 * Turns message content into plain text and titles, and lists the write calls that succeeded.
 * Content comes either as a parsed json::Value or as a json::Skim; the two Skim readers share one
 * template and differ only in the decoder they pass. has_content_text follows the same joining
 * rule without building the text, so a change to the rule must be made in all three places.
 */
#include "sessions/transcript_text.h"

#include "sessions/text_chars.h"
#include "sessions/tool_calls.h"
#include "base/unicode_text.h"

#include <array>

namespace ostley::sessions {

namespace {

constexpr std::size_t TitleLength = 72;
constexpr std::size_t MaxWriteRecords = 500;

}

std::string content_text(json::Value const* content)
{
    if (!content)
        return {};
    if (content->is_string())
        return content->as_string();
    if (!content->is_array())
        return {};
    std::string text;
    bool first = true;
    for (auto const& item : content->as_array()) {
        auto const* part = item.is_object() ? item.find("text") : nullptr;
        if (!part || !part->is_string())
            continue;
        // The flag, not an empty `text`, decides on the space, so an empty first item still
        // counts: "" and "a" give " a".
        if (!first)
            text.push_back(' ');
        text.append(part->as_string());
        first = false;
    }
    return text;
}

namespace {

// `decode` returns an optional string: a string content that fails to decode gives "", and an
// array item that fails is left out together with its space.
template<typename Decode>
std::string skim_content_text(std::optional<json::Skim> const& content, Decode const& decode)
{
    if (!content)
        return {};
    if (content->is_string())
        return decode(*content).value_or("");
    if (!content->is_array())
        return {};
    std::string text;
    bool first = true;
    for (json::SkimItems items(*content); items.next();) {
        auto part = items.value().find("text");
        auto part_text = part ? decode(*part) : std::nullopt;
        if (!part_text)
            continue;
        if (!first)
            text.push_back(' ');
        text.append(*part_text);
        first = false;
    }
    return text;
}

}

std::string content_text(std::optional<json::Skim> const& content)
{
    return skim_content_text(content, [](json::Skim value) { return value.string(); });
}

std::string readable_content_text(std::optional<json::Skim> const& content)
{
    return skim_content_text(content, [](json::Skim value) { return value.readable_string(); });
}

bool has_content_text(std::optional<json::Skim> const& content)
{
    if (!content)
        return false;
    if (content->is_string())
        return content->is_nonempty_string();
    if (!content->is_array())
        return false;
    // Two items give at least the space between them.
    std::size_t texts = 0;
    for (json::SkimItems items(*content); items.next();) {
        auto part = items.value().find("text");
        // Only empty strings reach the counter, as a non-empty one answers at once. A single ""
        // gives false; "" and "" join to " ", so the second gives true.
        if (part && part->is_string() && (part->is_nonempty_string() || ++texts >= 2))
            return true;
    }
    return false;
}

bool is_command_markup(std::string_view text)
{
    std::string_view rest = text;
    while (!rest.empty()) {
        auto c = char_at(rest, 0);
        if (!is_unicode_white_space(c.value))
            break;
        rest.remove_prefix(c.length);
    }
    if (rest.empty())
        return false;
    constexpr std::array<std::string_view, 5> Openings { "<", "Caveat:", "local-command", "command-", "Base directory for this skill" };
    // Openings are matched only after leading white space; the two markers below count anywhere in
    // the text.
    for (auto opening : Openings) {
        if (rest.starts_with(opening))
            return true;
    }
    return rest.find("<command-name>") != std::string_view::npos || rest.find("<local-command") != std::string_view::npos;
}

std::string title_text(std::string_view text)
{
    std::string collapsed;
    std::size_t at = 0;
    bool pending_space = false;
    while (at < text.size()) {
        auto c = char_at(text, at);
        if (is_unicode_white_space(c.value)) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing white space never reaches `collapsed`.
            pending_space = !collapsed.empty();
        } else {
            if (pending_space)
                collapsed.push_back(' ');
            pending_space = false;
            collapsed.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    std::string_view rest = collapsed;
    while (rest.starts_with('<'))
        rest.remove_prefix(1);
    // The cut comes before the trim because both earlier steps can leave a space at an end: "< hi"
    // becomes " hi" once the "<" is gone, and the 72nd character may itself be a space.
    return std::string(trim_unicode(scalar_prefix(rest, TitleLength)));
}

std::vector<WriteRecord> successful_tool_calls(json::Array const& messages, std::string_view folder)
{
    // The ids are collected over all messages first, since a call's result can come in a later
    // message than the call.
    auto succeeded = successful_call_ids(messages);
    std::vector<WriteRecord> records;
    for (auto const& message : messages) {
        auto const* blocks = message_blocks(message);
        if (!blocks)
            continue;
        for (auto const& item : *blocks) {
            if (auto record = confirmed_write_record(item, "tool_use", succeeded, folder)) {
                records.push_back(std::move(*record));
                // Checked after each push, so the list stops at exactly 500 and keeps the earliest
                // records.
                if (records.size() == MaxWriteRecords)
                    return records;
            }
        }
    }
    return records;
}

}
