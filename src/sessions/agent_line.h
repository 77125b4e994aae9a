#pragma once

// One line of an agent's log, read once where it arrives and handed on to every reader of it: the
// attention state, the provenance and the window's line event.

#include "sessions/agent_event_records.h"

#include <optional>
#include <string_view>

namespace ostley::sessions {

struct AgentLine {
    std::string_view text;            // the line as it stands
    std::optional<json::Value> value; // the line read as JSON, an unpaired surrogate escape mended
    bool as_written { false };        // `value` came from the text as it stands, without mending
    std::optional<AgentEvent> event;  // the typed event, for an object of a type listed in AgentEvent

    // The "type" member when it is a text; empty otherwise.
    std::string_view type() const;
    // A JSON object that a page may be handed as it stands (platform/line_payload.h).
    bool is_object_line() const { return as_written && value->is_object(); }

    template<typename E>
    E const* as() const
    {
        return event ? std::get_if<E>(&*event) : nullptr;
    }
};

// `text` must outlive the answer.
AgentLine read_agent_line(std::string_view text);

// A member of an event: its text, or none when it is not a text.
std::optional<std::string_view> text_of(json::Value const& member);
// Only a JSON true counts as true, only a JSON false as false.
bool is_true(json::Value const& member);
bool is_false(json::Value const& member);

}
