#pragma once

// Spec flows are kept by the coding agent: these check the page's input, build the exact argument
// list of the agent's "spec" sub-commands, run the agent in the project folder (within the time
// limit of every agent run outside a task) and read what it printed.

#include "base/result.h"
#include "json/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// "f-" and up to 46 more ASCII letters, digits or "-" (2 to 48 bytes).
bool is_spec_flow_id(std::string_view text);
// "Q-" and one to four ASCII digits.
bool is_question_id(std::string_view text);

Result<std::vector<std::string>> spec_show_args(std::string_view bundle, std::optional<std::string> const& target);
Result<std::vector<std::string>> spec_answer_args(std::string_view bundle, std::string_view flow_id, std::string_view answer);
Result<std::vector<std::string>> spec_clarify_args(
    std::string_view bundle, std::string_view flow_id, std::string_view question_id, std::string_view answer);

struct SpecAgentOutput {
    std::string out; // decoded as UTF-8, invalid sequences replaced
    std::int64_t exit_code { 0 };
    std::string err;
};

// Exit 0: the JSON value printed; exit 2: null; any other: the last line of standard error.
Result<json::Value> parse_spec_view(SpecAgentOutput const& output);

// Bodies of `spec_view`, `spec_answer` and `spec_clarify`.
Result<json::Value> spec_view(std::optional<std::string> const& resource_folder, std::string_view cwd, std::optional<std::string> const& target);
Result<std::int64_t> spec_answer(std::optional<std::string> const& resource_folder, std::string_view cwd, std::string_view flow_id,
    std::string_view answer);
Result<std::int64_t> spec_clarify(std::optional<std::string> const& resource_folder, std::string_view cwd, std::string_view flow_id,
    std::string_view question_id, std::string_view answer);

}
