#pragma once

// The coding agent's orchestration decision records, read back from its decision logs: a flow's
// split decisions (with the plan its split runs by) and a parallel run's budget decisions. Every
// record is either dropped, silently, or rebuilt as a fresh object holding only the known members;
// nothing here reads a file or keeps state.

#include "json/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

// A string field of a record or plan holds at most this many UTF-16 code units (what the page counts).
inline constexpr std::size_t record_text_limit = 1000;
// A code list holds at most this many strings.
inline constexpr std::size_t code_list_limit = 64;
// A decision log longer than this is not parsed at all.
inline constexpr std::size_t decision_log_cap = 2'000'000;

// The UTF-16 length of UTF-8 text, counted over its bytes.
std::size_t utf16_units(std::string_view utf8);

// A JSON number whose value is an integer: an integer literal within the signed 64-bit range as
// itself; any other number only when it is whole and at most 2^53 - 1 in magnitude.
std::optional<std::int64_t> whole_number(json::Value const& value);

// "org", "user", "project" or "default"; nothing for anything else, a non-string included.
std::optional<std::string_view> parse_scope_word(json::Value const* value);

// The plan of a split decision in normalised form, or nothing when it breaks any of its bounds.
std::optional<json::Value> admit_parallel_plan(json::Value const* plan, std::string_view mode);

// One line of a flow's decision log, normalised; nothing when it is not a valid split decision.
std::optional<json::Value> normalise_split_decision(json::Value const& value);

// One line of a run's decision log, normalised for that run; nothing when it is not a valid budget
// decision of that run.
std::optional<json::Value> normalise_budget_decision(json::Value const& value, std::string_view run_id);

// The values of a JSON-lines log in line order. Blank lines are skipped; a bad last line (one the
// agent is still writing) is left out; any other bad line, or a text over the cap, gives nothing.
std::vector<json::Value> parse_jsonl_capped(std::string_view text);

// An object whose `kind` is "framework" and whose `domain` is "orchestration".
bool is_framework_orchestration(json::Value const& value);

// Keeps the orchestration records, in order.
std::vector<json::Value> keep_framework_orchestration(std::vector<json::Value> values);

// The normalised split decisions of a flow log's values, in line order.
std::vector<json::Value> collect_split_decisions(std::vector<json::Value> const& values);

// The normalised budget decisions of a run log's values, in line order.
std::vector<json::Value> collect_orchestration_decisions(
    std::vector<json::Value> const& values, std::string_view run_id);

// One value per `id` (a non-string or missing `id` keys as ""): each key at the place it first
// occurs, holding the last value with that key.
std::vector<json::Value> dedupe_by_id(std::vector<json::Value> values);

// Copies of the orchestration records of a session record's `frameworkDecisions`, unchanged.
std::vector<json::Value> collect_decision_rows(json::Value const* framework_decisions);

}
