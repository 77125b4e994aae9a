/*
 * Turns a task's log text into the one-line record of a stop. The text is cut into JSON events,
 * which are then scanned from the newest back to settle whether a turn was still going and which
 * tool call was open. write_stop_record joins this to the clock and to the two log functions its
 * caller hands in; nothing is kept between calls.
 */
#include "tasks/stop_records.h"

#include "base/clock.h"
#include "tasks/slots.h"
#include "json/reader.h"
#include "json/writer.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace ostley::tasks {

namespace {

std::string_view event_type(json::Value const& event)
{
    if (!event.is_object())
        return {};
    auto const* type = event.find("type");
    return type && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
}

// A member as the record copies it: a missing one is null.
json::Value member_or_null(json::Value const& event, std::string_view key)
{
    auto const* found = event.find(key);
    return found ? *found : json::Value();
}

}

std::vector<json::Value> log_events(std::string_view log_text)
{
    std::vector<json::Value> events;
    std::size_t start = 0;
    // The bound includes size() itself, so text ending in a newline gives one last empty piece,
    // which does not parse and is dropped: "1\n" is cut at 0 and 2, then start becomes 3 and the
    // loop ends. A half-written last line is dropped in the same way.
    while (start <= log_text.size()) {
        auto end = log_text.find('\n', start);
        if (end == std::string_view::npos)
            end = log_text.size();
        if (auto value = json::parse_value(log_text.substr(start, end - start)))
            events.push_back(std::move(*value));
        start = end + 1;
    }
    return events;
}

// The result points into `events`, so it is valid only while that vector lives unchanged.
json::Value const* find_tool_in_flight(std::vector<json::Value> const& events)
{
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        auto type = event_type(*event);
        if (type == "turn_done")
            return nullptr;
        if (type != "tool")
            continue;
        json::Value id = member_or_null(*event, "id");
        bool answered = std::ranges::any_of(events, [&](json::Value const& other) {
            return event_type(other) == "tool_result" && member_or_null(other, "id") == id;
        });
        if (!answered)
            return &*event;
    }
    return nullptr;
}

std::string utc_timestamp(std::uint64_t ms)
{
    std::uint64_t seconds = ms / 1000;
    std::int64_t days = std::int64_t(ms / 86'400'000);
    std::uint64_t second_of_day = seconds % 86'400;
    // Civil date from days since 1970-01-01 in the proleptic Gregorian calendar.
    std::int64_t z = days + 719'468;
    // Years are counted from 1 March, which puts the leap day last. For 2025-03-07, days is 20154
    // and z 739622: era 5, day_of_era 9137, year_of_era 25, day_of_year 6, month_index 0, so day
    // 7, month 3, year 2025.
    std::int64_t era = z / 146'097;
    std::int64_t day_of_era = z - era * 146'097;
    std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t month_index = (5 * day_of_year + 2) / 153;
    std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
    std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
    // January and February close the year that began the March before, so they belong to the next
    // calendar year.
    std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, second_of_day / 3600, second_of_day / 60 % 60,
        second_of_day % 60);
}

json::Value build_stop_record(std::string_view log_text, std::string_view action, std::uint64_t now_ms)
{
    auto events = log_events(log_text);
    std::uint64_t finished_turns = std::ranges::count_if(events, [](json::Value const& e) { return event_type(e) == "turn_done"; });

    // A log with none of the three deciding events counts as mid-turn, which makes the record say
    // turn 1.
    bool mid_turn = true;
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        auto type = event_type(*event);
        if (type == "ostley_user" || type == "turn_done" || type == "tool") {
            mid_turn = type != "turn_done";
            break;
        }
    }

    json::Value tool_in_flight;
    if (auto const* tool = find_tool_in_flight(events)) {
        tool_in_flight = json::Value::object();
        tool_in_flight.set("id", member_or_null(*tool, "id"));
        tool_in_flight.set("name", member_or_null(*tool, "name"));
    }

    json::Value record = json::Value::object();
    record.set("action", std::string(action));
    record.set("at", utc_timestamp(now_ms));
    record.set("atMs", now_ms);
    record.set("by", "user");
    record.set("midTurn", mid_turn);
    record.set("toolInFlight", std::move(tool_in_flight));
    // Three "turn_done" events followed by an "ostley_user" give turn 4, mid-turn; stopped right
    // after the third "turn_done", the record says turn 3.
    record.set("turn", finished_turns + (mid_turn ? 1 : 0));
    record.set("type", "ostley_stop");
    return record;
}

void write_stop_record(std::function<std::string()> const& read_task_log,
    std::function<Result<void>(std::string const& line)> const& append_task_log_line, std::string_view action)
{
    std::uint64_t now_ms = unix_millis_now();
    std::string line = json::write_compact(build_stop_record(read_task_log(), action, now_ms));
    if (auto appended = append_task_log_line(line); !appended)
        std::fprintf(stderr, "ostley: stop record not written: %s\n", appended.error().message.c_str());
}

}
