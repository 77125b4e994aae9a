#pragma once

// Reading and shortening the coding agent's event lines (one JSON object per line in a task's log)
// for the task view and the task's line analysis. Nothing here keeps state or fails.

#include "json/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostley::sessions {

// The line as one JSON value. A line that fails to parse only because a `\uXXXX` escape names half
// of a UTF-16 surrogate pair without its partner is read with U+FFFD in place of each such half.
// None when the line is not JSON even then.
std::optional<json::Value> parse_json_line_lenient(std::string_view line);

// What a line is to the view: a plain text event (`{"text": …, "type": "text"}` and nothing else),
// any other JSON object, or something that is not an object at all.
struct CompactText {
    std::string text;
};
struct CompactEvent {
    json::Value event; // always an object
};
struct CompactUnparsed { };
using CompactLine = std::variant<CompactText, CompactEvent, CompactUnparsed>;

CompactLine compact_event_line(std::string_view line);

// Shortens the long member of an event in place: the `text` of a "turn_done" (to nothing when
// `text_events_shown`, i.e. the turn's text already reached the view as text events; else to its
// first 16,384 UTF-16 code units) or the `tail` of a "tool_result" (to its last 2,000 units). Cuts
// never split a character. True when the member now holds a different string; the caller writes
// the event out again only then and otherwise keeps the line's own bytes.
bool compact_field_for_type(json::Value& event, bool text_events_shown);

}
