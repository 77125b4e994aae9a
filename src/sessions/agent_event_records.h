/*
 * Declares the typed form of an agent's log line and the tables that tie it to JSON. Each event
 * has a plain struct, a place in the AgentEvent variant, a Describe specialization naming its JSON
 * keys, and an entry in Describe<AgentEvent> giving its "type" word. read_agent_line checks a
 * line's type against those words and has json::Codec build the matching struct, which readers
 * fetch with AgentLine::as. A new event needs all four parts.
 */
#pragma once

// The agent's event lines, as the program reads them: one record per event type, told apart by the
// line's "type" member. Each member is kept as the generic value the line holds, because the agent's
// lines are read leniently: a member of another kind than expected counts as absent, and each reader
// decides what absent means. A line of a type not listed here stays its generic value
// (sessions/agent_line.h).

#include "json/record.h"

#include <variant>

namespace ostley::sessions::agent_event {

using json::Value;

// A Value takes any JSON kind, so {"type":"text","text":5} still reads as a Text; it is text_of
// that then answers none for the number.
struct Text {
    Value text;
};
struct Tool {
    Value name;
    Value id;
    // Kept whole as generic JSON, so its shape is for the reader to examine.
    Value input;
};
struct ToolResult {
    Value id;
    // May be true, false or neither: is_true and is_false both answer false when the member is
    // absent or not a boolean, so testing one does not settle the other.
    Value ok;
};
struct Ready {
    Value session;
};
// The members are independent; a bare {"type":"turn_done"} is still a TurnDone, and readers must
// handle each one being absent.
struct TurnDone {
    Value text;
    Value stop_kind;
    Value headline;
    Value complete;
};
// Has no members: that AgentLine::as finds this type is all the record tells.
struct Permission { };
struct DecisionRequired {
    Value id;
    Value options;
    // The snake_case members here are read from camelCase keys, multiSelect and autoAnswer; the
    // mapping is in the Describe below.
    Value multi_select;
    Value auto_answer;
    Value question;
};
struct DecisionMade {
    Value id;
};
struct Paused {
    Value cause;
};
// Empty records must stay separate types and not become aliases of one another, because
// std::get_if only compiles for a type that occurs once in the variant.
struct MessageStarted { };
struct AutoContinue { };
struct SessionBusy { };
// The program's own records in the log: a run began, the user wrote, the user let it continue, the
// user answered a permission.
struct OstleyRun { };
// The log line is written from agent_message::UserEcho with text, attachments and effort; this
// record keeps none of them, so a reader who needs them goes to AgentLine::value.
struct OstleyUser { };
struct OstleyContinue { };
// Likewise without the `answer` and `permId` that agent_message::PermEcho writes.
struct OstleyPerm { };

}

namespace ostley::sessions {

using AgentEvent = std::variant<agent_event::Text, agent_event::Tool, agent_event::ToolResult, agent_event::Ready,
    agent_event::TurnDone, agent_event::Permission, agent_event::DecisionRequired, agent_event::DecisionMade,
    agent_event::Paused, agent_event::MessageStarted, agent_event::AutoContinue, agent_event::SessionBusy,
    agent_event::OstleyRun, agent_event::OstleyUser, agent_event::OstleyContinue, agent_event::OstleyPerm>;

}

namespace ostley::json {

namespace agent_event_fields {
    // Given to every field below, so that a missing key leaves a default Value instead of failing
    // the whole record. A field declared without it would no longer be lenient.
    inline constexpr FieldOptions absent_is_null { .missing = Missing::Default };
}

// An empty field tuple describes an event known by its type alone; the same holds for the other
// specializations of this form below.
template<>
struct Describe<ostley::sessions::agent_event::Permission> {
    static constexpr std::string_view name = "Permission";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::MessageStarted> {
    static constexpr std::string_view name = "MessageStarted";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::AutoContinue> {
    static constexpr std::string_view name = "AutoContinue";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::SessionBusy> {
    static constexpr std::string_view name = "SessionBusy";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::OstleyRun> {
    static constexpr std::string_view name = "OstleyRun";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::OstleyUser> {
    static constexpr std::string_view name = "OstleyUser";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::OstleyContinue> {
    static constexpr std::string_view name = "OstleyContinue";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_event::OstleyPerm> {
    static constexpr std::string_view name = "OstleyPerm";
    static constexpr auto fields = std::tuple {};
};

// Each field pairs a JSON key with a pointer to a member, so renaming the C++ member does not
// change what is read from the log, while changing the string does.
template<>
struct Describe<ostley::sessions::agent_event::Text> {
    using R = ostley::sessions::agent_event::Text;
    static constexpr std::string_view name = "Text";
    static constexpr auto fields = std::tuple { field("text", &R::text, agent_event_fields::absent_is_null) };
};

template<>
struct Describe<ostley::sessions::agent_event::Tool> {
    using R = ostley::sessions::agent_event::Tool;
    static constexpr std::string_view name = "Tool";
    static constexpr auto fields = std::tuple {
        field("name", &R::name, agent_event_fields::absent_is_null),
        field("id", &R::id, agent_event_fields::absent_is_null),
        field("input", &R::input, agent_event_fields::absent_is_null),
    };
};

template<>
struct Describe<ostley::sessions::agent_event::ToolResult> {
    using R = ostley::sessions::agent_event::ToolResult;
    static constexpr std::string_view name = "ToolResult";
    static constexpr auto fields = std::tuple {
        field("id", &R::id, agent_event_fields::absent_is_null),
        field("ok", &R::ok, agent_event_fields::absent_is_null),
    };
};

template<>
struct Describe<ostley::sessions::agent_event::Ready> {
    using R = ostley::sessions::agent_event::Ready;
    static constexpr std::string_view name = "Ready";
    static constexpr auto fields = std::tuple { field("session", &R::session, agent_event_fields::absent_is_null) };
};

// Only `stopKind` differs from its member's name, stop_kind; the other three keys match theirs.
template<>
struct Describe<ostley::sessions::agent_event::TurnDone> {
    using R = ostley::sessions::agent_event::TurnDone;
    static constexpr std::string_view name = "TurnDone";
    static constexpr auto fields = std::tuple {
        field("text", &R::text, agent_event_fields::absent_is_null),
        field("stopKind", &R::stop_kind, agent_event_fields::absent_is_null),
        field("headline", &R::headline, agent_event_fields::absent_is_null),
        field("complete", &R::complete, agent_event_fields::absent_is_null),
    };
};

// Keys must be spelled exactly as the agent writes them: with absent_is_null a misspelt key raises
// no error and the member just looks absent.
template<>
struct Describe<ostley::sessions::agent_event::DecisionRequired> {
    using R = ostley::sessions::agent_event::DecisionRequired;
    static constexpr std::string_view name = "DecisionRequired";
    static constexpr auto fields = std::tuple {
        field("id", &R::id, agent_event_fields::absent_is_null),
        field("options", &R::options, agent_event_fields::absent_is_null),
        field("multiSelect", &R::multi_select, agent_event_fields::absent_is_null),
        field("autoAnswer", &R::auto_answer, agent_event_fields::absent_is_null),
        field("question", &R::question, agent_event_fields::absent_is_null),
    };
};

template<>
struct Describe<ostley::sessions::agent_event::DecisionMade> {
    using R = ostley::sessions::agent_event::DecisionMade;
    static constexpr std::string_view name = "DecisionMade";
    static constexpr auto fields = std::tuple { field("id", &R::id, agent_event_fields::absent_is_null) };
};

template<>
struct Describe<ostley::sessions::agent_event::Paused> {
    using R = ostley::sessions::agent_event::Paused;
    static constexpr std::string_view name = "Paused";
    static constexpr auto fields = std::tuple { field("cause", &R::cause, agent_event_fields::absent_is_null) };
};

// The value of "type" picks the record: {"type":"tool_result","id":"7","ok":false} becomes a
// ToolResult whose `id` is the text "7" and for whose `ok` is_false answers true.
template<>
struct Describe<ostley::sessions::AgentEvent> {
    static constexpr std::string_view name = "AgentEvent";
    static constexpr std::string_view tag = "type";
    // The first argument is the word in the log, the second the record's name. agent_line.cpp
    // builds its list of known types from this tuple, so an entry added here is recognised there
    // without another change. `ostley_decision`, which the program also logs, has no entry, and
    // such a line keeps only its generic value.
    static constexpr auto variants = std::tuple {
        variant<ostley::sessions::agent_event::Text>("text", "Text"),
        variant<ostley::sessions::agent_event::Tool>("tool", "Tool"),
        variant<ostley::sessions::agent_event::ToolResult>("tool_result", "ToolResult"),
        variant<ostley::sessions::agent_event::Ready>("ready", "Ready"),
        variant<ostley::sessions::agent_event::TurnDone>("turn_done", "TurnDone"),
        variant<ostley::sessions::agent_event::Permission>("permission", "Permission"),
        variant<ostley::sessions::agent_event::DecisionRequired>("decision_required", "DecisionRequired"),
        variant<ostley::sessions::agent_event::DecisionMade>("decision_made", "DecisionMade"),
        variant<ostley::sessions::agent_event::Paused>("paused", "Paused"),
        variant<ostley::sessions::agent_event::MessageStarted>("message_started", "MessageStarted"),
        variant<ostley::sessions::agent_event::AutoContinue>("auto_continue", "AutoContinue"),
        variant<ostley::sessions::agent_event::SessionBusy>("session_busy", "SessionBusy"),
        variant<ostley::sessions::agent_event::OstleyRun>("ostley_run", "OstleyRun"),
        variant<ostley::sessions::agent_event::OstleyUser>("ostley_user", "OstleyUser"),
        variant<ostley::sessions::agent_event::OstleyContinue>("ostley_continue", "OstleyContinue"),
        variant<ostley::sessions::agent_event::OstleyPerm>("ostley_perm", "OstleyPerm"),
    };
};

}
