#pragma once

// The record a stop or discard leaves in the task's log before the agent's process tree is ended:
// who stopped the task, with which action and when, in which turn, whether the turn was still
// going, and which tool call was still open. It is built only from what the log already holds.
//
// One compact JSON line, keys in byte order:
//   {"action":"stop","at":"2025-03-07T09:05:02Z","atMs":…,"by":"user","midTurn":true,
//    "toolInFlight":{"id":"a","name":"bash"},"turn":4,"type":"ostley_stop"}

#include "base/result.h"
#include "json/value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

// The log cut at each newline; every piece that holds exactly one JSON value is an event.
std::vector<json::Value> log_events(std::string_view log_text);

// The last "tool" event after the last "turn_done" that has no "tool_result" with an equal `id`
// anywhere in the log; null when every tool call of the current turn has its result.
json::Value const* find_tool_in_flight(std::vector<json::Value> const& events);

// The record for a stop with `action` ("stop" or "discard") at `now_ms` (milliseconds since 1970).
json::Value build_stop_record(std::string_view log_text, std::string_view action, std::uint64_t now_ms);

// "YYYY-MM-DDTHH:MM:SSZ" of a time in milliseconds since 1970 (UTC).
std::string utc_timestamp(std::uint64_t ms);

// Reads the log, builds the record at the current time and appends it as one line. A failed append
// is reported on standard error ("ostley: stop record not written: …") and the stop goes on.
// The stop and discard actions call it with their host's log operations, the live entry locked:
//     write_stop_record([&] { return host.read_task_log(); },
//                       [&](std::string const& line) { return host.append_task_log_line(line); }, "stop");
void write_stop_record(std::function<std::string()> const& read_task_log,
    std::function<Result<void>(std::string const& line)> const& append_task_log_line, std::string_view action);

}
