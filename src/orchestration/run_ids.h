#pragma once

// The identifiers of parallel runs, lanes and flows as the coding agent names their folders.

#include <string_view>

namespace ostley::orchestration {

// 1 to `max` characters, each a lower-case ASCII letter, a digit or "-".
constexpr bool is_lower_id(std::string_view text, std::size_t max)
{
    if (text.empty() || text.size() > max)
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// A run or lane id as the lane controls and the runs listing take it: a leading "-" is allowed.
constexpr bool is_run_id(std::string_view text)
{
    return is_lower_id(text, 64);
}

// A run or lane id as the mail and resume commands take it, which put it on the agent's command
// line: never beginning with "-", so it cannot be read as an option.
constexpr bool is_agent_run_id(std::string_view text)
{
    return is_run_id(text) && text.front() != '-';
}

// "f-" followed by 1 to 64 of the run-id characters.
constexpr bool is_flow_id(std::string_view text)
{
    return text.starts_with("f-") && is_lower_id(text.substr(2), 64);
}

// 1 to `max` characters, each an ASCII letter, a digit, "-" or "_".
constexpr bool is_session_name(std::string_view text, std::size_t max)
{
    if (text.empty() || text.size() > max)
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

}
