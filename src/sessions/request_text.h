#pragma once

// One short sentence about what the agent needs now, from the event line that changed a task's
// status (tasks/attention.h decides which changes call for one): the tool it wants to run, the decision it asks for, why it stopped early, or what it asked
// or offered at the end of its turn. Every text taken from the agent's words is clipped to at most
// 90 characters. All functions are pure; the three patterns they use are compiled once per process.

#include "sessions/agent_line.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostley::sessions {

enum class SummaryKind : std::uint8_t {
    Approval,   // the task now needs approval of a tool call; text: the tool activity
    Decision,   // the task now needs a decision; text: the question
    Unfinished, // the turn ended incomplete; text: the stop reason
    Question,   // the turn ended with a question to the user; text: the question
    Suggestion, // the turn ended offering further work; text: the offer
    Done,       // the turn ended; no text
    Failed,     // the turn ended with an error; no text
};

struct LineSummary {
    SummaryKind kind { SummaryKind::Done };
    std::string text;
};

// What an incomplete "turn_done" line says about the stop.
struct NotAStop { };
struct ErrorStop { };
struct StopWithText {
    std::string text;
};
using StopReason = std::variant<NotAStop, ErrorStop, StopWithText>;
StopReason stop_reason_text(AgentLine const& line);
StopReason stop_reason_text(std::string_view line);

// The clipped question of a "decision_required" line the user must answer; none for others.
std::optional<std::string> decision_question_text(AgentLine const& line);
std::optional<std::string> decision_question_text(std::string_view line);

// What a tool call line wants to do ("run: npm test", "edit src/a.rs", "use grep", "use a tool").
std::string tool_activity_text(AgentLine const& line);
std::string tool_activity_text(std::string_view line);

// The question or offer the last turn's text ends with, clipped; none when it ends otherwise.
struct RequestText {
    enum class Kind : std::uint8_t { Question, Offer };
    Kind kind { Kind::Question };
    std::string text;
};
std::optional<RequestText> request_text(std::string_view last_turn_text);

// White-space runs made one space, ends trimmed, at most 90 characters (89 and "…" when longer).
std::string clip_text(std::string_view text);

}
