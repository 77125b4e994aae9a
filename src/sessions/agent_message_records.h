#pragma once

// The program's messages to the agent, one line each on its standard input: a run's first message
// and every reply (`message`), the go-ahead to carry on (`continue`), a permission's answer
// (`approve`), a decision's answer (`answer`) and an ask session's end (`exit`). They are told apart
// by "type", written after the other members: the agent has always been sent its lines with their
// keys in ascending order, "type" sorts after every other key here, and so each record declares its
// members in that order too.
//
// A task's log keeps each message the user's action sent, under the program's own type
// (`ostley_user`, `ostley_continue`, `ostley_perm`, `ostley_decision`), with the members the agent was
// sent; they are read back as sessions::AgentEvent.

#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostley::sessions::agent_message {

// A file staged in the task's workspace, as a message names it.
struct Attachment {
    std::string attachment_class; // the key `class`
    std::string mime;
    std::string name;
    std::string path;
};

struct Message {
    std::optional<std::vector<Attachment>> attachments;
    std::optional<std::string> effort; // a reply's "full", "auto" or "light"
    std::string text;
};
struct Continue { };
struct Approve {
    std::string answer; // "allow", "always" or "deny"
};
struct Answer {
    std::vector<std::uint32_t> choice;
    std::string id;
    std::optional<std::string> other; // the user's own words, trimmed, never empty
};
struct Exit { };

// The log's copies.
struct UserEcho {
    Message sent;
};
struct ContinueEcho { };
struct PermEcho {
    std::string answer;
    std::uint64_t perm_id { 0 };
};
struct DecisionEcho {
    Answer sent;
};

}

namespace ostley::sessions {

using AgentMessage = std::variant<agent_message::Message, agent_message::Continue, agent_message::Approve, agent_message::Answer,
    agent_message::Exit>;
using AgentMessageEcho
    = std::variant<agent_message::UserEcho, agent_message::ContinueEcho, agent_message::PermEcho, agent_message::DecisionEcho>;

}

namespace ostley::json {

namespace agent_message_fields {
    inline constexpr FieldOptions when_given { .omit = Omit::WhenAbsent };
}

template<>
struct Describe<ostley::sessions::agent_message::Attachment> {
    using R = ostley::sessions::agent_message::Attachment;
    static constexpr std::string_view name = "Attachment";
    static constexpr auto fields = std::tuple {
        field("class", &R::attachment_class),
        field("mime", &R::mime),
        field("name", &R::name),
        field("path", &R::path),
    };
};

template<>
struct Describe<ostley::sessions::agent_message::Message> {
    using R = ostley::sessions::agent_message::Message;
    static constexpr std::string_view name = "Message";
    static constexpr auto fields = std::tuple {
        field("attachments", &R::attachments, agent_message_fields::when_given),
        field("effort", &R::effort, agent_message_fields::when_given),
        field("text", &R::text),
    };
};

template<>
struct Describe<ostley::sessions::agent_message::Continue> {
    static constexpr std::string_view name = "Continue";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_message::Approve> {
    using R = ostley::sessions::agent_message::Approve;
    static constexpr std::string_view name = "Approve";
    static constexpr auto fields = std::tuple { field("answer", &R::answer) };
};

template<>
struct Describe<ostley::sessions::agent_message::Answer> {
    using R = ostley::sessions::agent_message::Answer;
    static constexpr std::string_view name = "Answer";
    static constexpr auto fields = std::tuple {
        field("choice", &R::choice),
        field("id", &R::id),
        field("other", &R::other, agent_message_fields::when_given),
    };
};

template<>
struct Describe<ostley::sessions::agent_message::Exit> {
    static constexpr std::string_view name = "Exit";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_message::UserEcho> {
    using R = ostley::sessions::agent_message::UserEcho;
    static constexpr std::string_view name = "UserEcho";
    static constexpr auto fields = std::tuple { flatten(&R::sent) };
};

template<>
struct Describe<ostley::sessions::agent_message::ContinueEcho> {
    static constexpr std::string_view name = "ContinueEcho";
    static constexpr auto fields = std::tuple {};
};

template<>
struct Describe<ostley::sessions::agent_message::PermEcho> {
    using R = ostley::sessions::agent_message::PermEcho;
    static constexpr std::string_view name = "PermEcho";
    static constexpr auto fields = std::tuple {
        field("answer", &R::answer),
        field("permId", &R::perm_id),
    };
};

template<>
struct Describe<ostley::sessions::agent_message::DecisionEcho> {
    using R = ostley::sessions::agent_message::DecisionEcho;
    static constexpr std::string_view name = "DecisionEcho";
    static constexpr auto fields = std::tuple { flatten(&R::sent) };
};

template<>
struct Describe<ostley::sessions::AgentMessage> {
    static constexpr std::string_view name = "AgentMessage";
    static constexpr std::string_view tag = "type";
    static constexpr bool tag_after_fields = true;
    static constexpr auto variants = std::tuple {
        variant<ostley::sessions::agent_message::Message>("message", "Message"),
        variant<ostley::sessions::agent_message::Continue>("continue", "Continue"),
        variant<ostley::sessions::agent_message::Approve>("approve", "Approve"),
        variant<ostley::sessions::agent_message::Answer>("answer", "Answer"),
        variant<ostley::sessions::agent_message::Exit>("exit", "Exit"),
    };
};

template<>
struct Describe<ostley::sessions::AgentMessageEcho> {
    static constexpr std::string_view name = "AgentMessageEcho";
    static constexpr std::string_view tag = "type";
    static constexpr bool tag_after_fields = true;
    static constexpr auto variants = std::tuple {
        variant<ostley::sessions::agent_message::UserEcho>("ostley_user", "UserEcho"),
        variant<ostley::sessions::agent_message::ContinueEcho>("ostley_continue", "ContinueEcho"),
        variant<ostley::sessions::agent_message::PermEcho>("ostley_perm", "PermEcho"),
        variant<ostley::sessions::agent_message::DecisionEcho>("ostley_decision", "DecisionEcho"),
    };
};

}
