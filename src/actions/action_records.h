#pragma once

// What the deploy and GitHub actions send: the payload of "deploy-event" and "github-event", the
// result of every agent command, and the two lines the back end writes to a deploy agent's input.

#include "json/record.h"
#include "json/value.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace ostley::actions {

// One relayed event, under the call id the page chose (passed on unchecked); the page keeps its own.
struct CallEvent {
    std::string call;
    json::Value event;
};

// A finished agent run: its exit code and every event relayed, in order.
struct AgentRunOutcome {
    std::int32_t code { 0 };
    std::vector<json::Value> events;
};

// The user's answer to an approval request, one line on the deploy agent's input.
struct ApprovalAnswer {
    std::string nonce;
    std::string decision; // "approve" or "deny"
};

// The production secrets of an approved production deploy, one line on the agent's input once it
// has reported the approval: for the deploy step's environment, by variable name.
struct SecretHandover {
    std::string nonce; // the approval they were handed over for
    std::map<std::string, std::string> env;
};

// A line to the deploy agent's input, told apart by "type", which comes first.
using DeployInput = std::variant<ApprovalAnswer, SecretHandover>;

}

template<> struct ostley::json::Describe<ostley::actions::CallEvent> {
    using R = ostley::actions::CallEvent;
    static constexpr std::string_view name = "CallEvent";
    static constexpr auto fields = std::tuple {
        field("call", &R::call),
        field("event", &R::event),
    };
};

template<> struct ostley::json::Describe<ostley::actions::AgentRunOutcome> {
    using R = ostley::actions::AgentRunOutcome;
    static constexpr std::string_view name = "AgentRunOutcome";
    static constexpr auto fields = std::tuple {
        field("code", &R::code),
        field("events", &R::events),
    };
};

template<> struct ostley::json::Describe<ostley::actions::ApprovalAnswer> {
    using R = ostley::actions::ApprovalAnswer;
    static constexpr std::string_view name = "ApprovalAnswer";
    static constexpr auto fields = std::tuple {
        field("nonce", &R::nonce),
        field("decision", &R::decision),
    };
};

template<> struct ostley::json::Describe<ostley::actions::SecretHandover> {
    using R = ostley::actions::SecretHandover;
    static constexpr std::string_view name = "SecretHandover";
    static constexpr auto fields = std::tuple {
        field("nonce", &R::nonce),
        field("env", &R::env),
    };
};

template<> struct ostley::json::Describe<ostley::actions::DeployInput> {
    static constexpr std::string_view name = "DeployInput";
    static constexpr std::string_view tag = "type";
    static constexpr auto variants = std::tuple {
        variant<ostley::actions::ApprovalAnswer>("deploy_approval", "ApprovalAnswer"),
        variant<ostley::actions::SecretHandover>("deploy_secrets", "SecretHandover"),
    };
};
