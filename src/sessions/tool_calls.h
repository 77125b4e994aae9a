#pragma once

// The tool calls inside an agent session's messages: each tool-use block and the tool-result block
// that answers it, found by the call's id. Pure functions over the session's JSON.

#include "json/value.h"
#include "sessions/history_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ostley::sessions {

// One answered call of the shell tool "bash".
struct CommandOutcome {
    std::string command;
    bool failed { false };
};

using CallIds = std::unordered_set<std::string_view>;

// The file a write-tool block edits, as a record with its path relative to `root`.
std::optional<WriteRecord> write_record_of(json::Value const& block, std::string_view root);
// The same, for a block of type `block_type` whose `id` is among the confirmed ids only.
std::optional<WriteRecord> confirmed_write_record(
    json::Value const& block, std::string_view block_type, CallIds const& confirmed, std::string_view root);

// Whether `block` is a tool result for `call_id` (by `toolUseId` or `tool_use_id`).
bool is_result_for(json::Value const& block, std::string_view call_id);
// The command of a tool-use block and whether its first answer in the messages reported an error;
// nothing when the call has no string id, no answer or no string command.
std::optional<CommandOutcome> command_outcome(json::Value const& block, json::Array const& messages);
std::optional<CommandOutcome> bash_call_of(json::Value const& block, json::Array const& messages);
// Every answered "bash" call of the messages, in block order.
std::vector<CommandOutcome> bash_calls(json::Array const& messages);

// The ids of the calls answered by a tool result that reported no error (`isError` or `is_error`
// the boolean true), named by its `toolUseId`, else its `tool_use_id`. Views into the messages.
CallIds successful_call_ids(json::Array const& messages);

// The blocks of a message: its `content` when that is an array, else none.
json::Array const* message_blocks(json::Value const& message);

}
