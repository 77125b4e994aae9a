/*
 * Gives each page action its own struct and describes to the JSON layer how a request becomes one
 * of them. The `kind` tag selects the alternative of `ActionVariant`, and the request wraps that
 * action with the task and request ids. JSON keys are camelCase while the members are snake_case,
 * so the descriptions must change together with the page. Rules about values, such as accepted
 * words or option ranges, are not expressed here; the command handler applies them.
 */
#pragma once

// The request of `task_command`: one action on a live task. Read only, from the value the page sent.

#include "tasks/task_args_records.h"
#include "json/record.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostley::tasks {

namespace action {

    struct Reply {
        std::string text;
        std::optional<std::string> effort; // "full", "auto" or "light"; disregarded with attachments
        std::vector<AttachIn> attachments;
    };

    // Carries no data: the type alone selects the branch in the handler's visits.
    struct Continue { };

    struct Approve {
        // Must equal the id of the permission request now open on the task.
        std::uint64_t perm_id { 0 };
        std::string answer; // "allow", "always" or "deny"
    };

    struct Answer {
        std::string decision_id;
        // {0, 2} picks the first and third option; may be empty when `other` has text.
        std::vector<std::uint32_t> choice; // 0-based indexes into the decision's options
        std::optional<std::string> other; // an answer the user typed
    };

    struct Stop { };

    // The merge facts the user confirmed; refused when the task's revision has moved on.
    struct Merge {
        // Compared for equality with the task's current revision; `head` and `base` go on to the
        // host's merge unchanged.
        std::uint64_t revision { 0 };
        std::string head;
        std::string base;
    };

    struct Discard { };

}

using ActionVariant = std::variant<action::Reply, action::Continue, action::Approve, action::Answer, action::Stop,
    action::Merge, action::Discard>;

// An action, tagged by `kind` inside its own object.
struct ActionReq : ActionVariant {
    using ActionVariant::ActionVariant;
};

struct TaskCommandReq {
    std::string task_id;
    std::string request_id; // may be empty here; the handler refuses that
    ActionReq action;
};

}

template<> struct ostley::json::Describe<ostley::tasks::action::Reply> {
    using R = ostley::tasks::action::Reply;
    static constexpr std::string_view name = "Reply";
    // Without the two optional keys this reads as a plain text reply: no effort set and no
    // attachments.
    static constexpr auto fields = std::tuple {
        field("text", &R::text),
        field("effort", &R::effort, { .missing = Missing::Default }),
        field("attachments", &R::attachments, { .missing = Missing::Default }),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::action::Continue> {
    static constexpr std::string_view name = "Continue";
    static constexpr auto fields = std::tuple {};
};

template<> struct ostley::json::Describe<ostley::tasks::action::Approve> {
    using A = ostley::tasks::action::Approve;
    static constexpr std::string_view name = "Approve";
    static constexpr auto fields = std::tuple { field("permId", &A::perm_id), field("answer", &A::answer) };
};

template<> struct ostley::json::Describe<ostley::tasks::action::Answer> {
    using A = ostley::tasks::action::Answer;
    static constexpr std::string_view name = "Answer";
    // Both ways of answering may be left out on reading; the handler then refuses an answer that
    // has neither.
    static constexpr auto fields = std::tuple {
        field("decisionId", &A::decision_id),
        field("choice", &A::choice, { .missing = Missing::Default }),
        field("other", &A::other, { .missing = Missing::Default }),
    };
};

template<> struct ostley::json::Describe<ostley::tasks::action::Stop> {
    static constexpr std::string_view name = "Stop";
    static constexpr auto fields = std::tuple {};
};

template<> struct ostley::json::Describe<ostley::tasks::action::Merge> {
    using M = ostley::tasks::action::Merge;
    static constexpr std::string_view name = "Merge";
    static constexpr auto fields
        = std::tuple { field("revision", &M::revision), field("head", &M::head), field("base", &M::base) };
};

template<> struct ostley::json::Describe<ostley::tasks::action::Discard> {
    static constexpr std::string_view name = "Discard";
    static constexpr auto fields = std::tuple {};
};

template<> struct ostley::json::Describe<ostley::tasks::ActionVariant> {
    static constexpr std::string_view name = "ActionReq";
    // An object whose `kind` is "approve", with `permId` 7 and `answer` "allow", reads as an
    // Approve holding those two values.
    static constexpr std::string_view tag = "kind";
    // A new action needs an entry here, an alternative in `ActionVariant` and its own branch in
    // each visit in task_cmd.cpp. The final `else` there stands for Discard, so a type without a
    // branch would be carried out as a discard.
    static constexpr auto variants = std::tuple {
        variant<ostley::tasks::action::Reply>("reply", "Reply"),
        variant<ostley::tasks::action::Continue>("continue", "Continue"),
        variant<ostley::tasks::action::Approve>("approve", "Approve"),
        variant<ostley::tasks::action::Answer>("answer", "Answer"),
        variant<ostley::tasks::action::Stop>("stop", "Stop"),
        variant<ostley::tasks::action::Merge>("merge", "Merge"),
        variant<ostley::tasks::action::Discard>("discard", "Discard"),
    };
};

// `ActionReq` reads and writes as the tagged variant it is.
template<> struct ostley::json::Codec<ostley::tasks::ActionReq> {
    using Engine = Codec<ostley::tasks::ActionVariant>;

    static void write(ostley::tasks::ActionReq const& v, Writer& w) { Engine::write(v, w); }

    static ReadResult<ostley::tasks::ActionReq> read(Value const& v, ReadContext const& ctx)
    {
        // The engine yields the bare variant, not an `ActionReq`, so the result is unpacked and
        // its error passed on by hand.
        auto r = Engine::read(v, ctx);
        if (!r)
            return std::unexpected(std::move(r.error()));
        ostley::tasks::ActionReq out;
        // `out` starts as an empty Reply, the first alternative; assigning to its base part
        // replaces that with the action read. `ActionReq` has no members of its own, so nothing
        // else needs copying.
        static_cast<ostley::tasks::ActionVariant&>(out) = std::move(*r);
        return out;
    }
};

template<> struct ostley::json::Describe<ostley::tasks::TaskCommandReq> {
    using T = ostley::tasks::TaskCommandReq;
    static constexpr std::string_view name = "TaskCommandReq";
    static constexpr auto fields = std::tuple {
        field("taskId", &T::task_id),
        field("requestId", &T::request_id),
        field("action", &T::action),
    };
};
