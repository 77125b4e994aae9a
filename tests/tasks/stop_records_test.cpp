/*
 * Checks the record written to a task's log when the task is stopped or discarded.
 * build_stop_record works out the turn number, whether a turn was under way and which tool call
 * was open from a log with one JSON event per line. write_stop_record gets that log from one
 * callback and hands the finished line to another. Results are compared as compact JSON text, so
 * key order and the form of ids count too.
 */
#include "tasks/stop_records.h"

#include "json/reader.h"
#include "json/writer.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Ends each event with a newline, the last one included. Cases that need an unfinished last line
// append it themselves.
std::string lines(std::initializer_list<std::string_view> events)
{
    std::string log;
    for (auto event : events) {
        log.append(event);
        log.push_back('\n');
    }
    return log;
}

// One finished turn.
constexpr std::string_view Turn = R"({"type":"turn_done","complete":true})";

// The record's fields that depend on the log, as compact JSON.
std::string turn_facts(std::string_view log)
{
    // The action and time are fixed, as these three fields do not depend on them. The fields must
    // be present even when there is nothing to report, because the results of find are
    // dereferenced: no open call is a JSON null.
    auto record = build_stop_record(log, "stop", 0);
    return fmt::format("turn={} midTurn={} tool={}", json::write_compact(*record.find("turn")),
        json::write_compact(*record.find("midTurn")), json::write_compact(*record.find("toolInFlight")));
}

}

// The turn number is the count of finished turns, plus one while a turn is open. An empty log is
// therefore turn 1 under way, three finished turns give 3, and a user message after them gives 4.
// Late text does not open a turn.
TEST(StopRecord, CountsTurnsAndFindsTheOpenToolCall)
{
    struct Case {
        std::string log;
        std::string facts;
    };
    // A call is closed by a result with the same id, compared by type and written form: 5 matches
    // neither "5" nor 5.0. The stop and run events in the last case open no turn, and the turn
    // number 3 stored in the stop event is not taken over.
    Case const cases[] = {
        { "", "turn=1 midTurn=true tool=null" },
        { lines({ Turn, Turn, Turn }), "turn=3 midTurn=false tool=null" },
        { lines({ Turn, Turn, Turn, R"({"type":"text","text":"late"})" }), "turn=3 midTurn=false tool=null" },
        { lines({ Turn, Turn, Turn, R"({"text":"go on","type":"ostley_user"})" }), "turn=4 midTurn=true tool=null" },
        { lines({ Turn, R"({"type":"tool","id":"a","name":"bash","input":{}})" }), R"(turn=2 midTurn=true tool={"id":"a","name":"bash"})" },
        { lines({ Turn, R"({"type":"tool","id":"a","name":"bash"})", R"({"type":"tool_result","id":"a","ok":true})" }),
            "turn=2 midTurn=true tool=null" },
        // The result may come anywhere in the log, even before its call.
        { lines({ R"({"type":"tool_result","id":"a","ok":true})", Turn, R"({"type":"tool","id":"a","name":"bash"})" }),
            "turn=2 midTurn=true tool=null" },
        { lines({ R"({"type":"tool","id":5,"name":"bash"})", R"({"type":"tool_result","id":"5"})" }),
            R"(turn=1 midTurn=true tool={"id":5,"name":"bash"})" },
        { lines({ R"({"type":"tool","id":5,"name":"bash"})", R"({"type":"tool_result","id":5.0})" }),
            R"(turn=1 midTurn=true tool={"id":5,"name":"bash"})" },
        // Without an id on either side both are null, so the call has its result.
        { lines({ R"({"type":"tool","name":"x"})", R"({"type":"tool_result"})" }), "turn=1 midTurn=true tool=null" },
        { lines({ R"({"type":"tool"})" }), R"(turn=1 midTurn=true tool={"id":null,"name":null})" },
        // The latest open call is named; an open call of a finished turn is not.
        { lines({ R"({"type":"tool","id":"old","name":"bash"})", Turn, R"({"type":"tool","id":"b","name":"edit"})",
                    R"({"type":"tool","id":"c","name":"grep"})", R"({"type":"tool_result","id":"c"})" }),
            R"(turn=2 midTurn=true tool={"id":"b","name":"edit"})" },
        { lines({ R"({"type":"tool","id":"old","name":"bash"})", Turn }), "turn=1 midTurn=false tool=null" },
        // Stray output and blank lines are no events; a line with two values is none either.
        { "agent says hi\n\n" + lines({ Turn, R"({"type":"tool","id":"a"} {"x":1})", "  " }) + "not json", "turn=1 midTurn=false tool=null" },
        { lines({ Turn, Turn }) + R"({"type":"ostley_stop","turn":3})" + "\n" + R"({"type":"ostley_run"})", "turn=2 midTurn=false tool=null" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(turn_facts(c.log), c.facts) << c.log;
}

TEST(StopRecord, WholeRecordHasItsKeysInByteOrder)
{
    // "at" is cut to whole seconds, while "atMs" keeps the 123 milliseconds.
    auto record = build_stop_record(lines({ R"({"type":"tool","id":"a","name":"bash"})" }), "discard", 1741338302123);
    EXPECT_EQ(json::write_compact(record),
        R"({"action":"discard","at":"2025-03-07T09:05:02Z","atMs":1741338302123,"by":"user","midTurn":true,)"
        R"("toolInFlight":{"id":"a","name":"bash"},"turn":1,"type":"ostley_stop"})");
}

TEST(StopRecord, UtcTimestamps)
{
    struct Case {
        std::uint64_t ms;
        std::string_view at;
    };
    // Parts of a second are dropped, not rounded, so 999 is still second 0. The other cases cover
    // the leap day of 2000, the end of a year and a year with five digits.
    Case const cases[] = {
        { 0, "1970-01-01T00:00:00Z" },
        { 999, "1970-01-01T00:00:00Z" },
        { 951782400000, "2000-02-29T00:00:00Z" },
        { 1741338302000, "2025-03-07T09:05:02Z" },
        { 4102444799000, "2099-12-31T23:59:59Z" },
        { 253402300800000, "10000-01-01T00:00:00Z" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(utc_timestamp(c.ms), c.at) << c.ms;
}

TEST(StopRecord, WriteAppendsOneLineOrReportsTheFailure)
{
    std::string log = lines({ Turn });
    std::vector<std::string> appended;
    // The log is supplied by a callback and the result goes out through another, so no file is
    // needed.
    write_stop_record([&] { return log; },
        [&](std::string const& line) -> Result<void> {
            appended.push_back(line);
            return {};
        },
        "stop");
    ASSERT_EQ(appended.size(), 1u);
    auto record = json::parse(appended[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->find("action")->as_string(), "stop");
    EXPECT_EQ(record->find("turn")->as_u64(), 1u);
    // The time comes from the real clock, so only a lower bound can be checked.
    EXPECT_GT(record->find("atMs")->as_u64(), 1'700'000'000'000u);
    // The line is handed over without its newline.
    EXPECT_EQ(appended[0].find('\n'), std::string::npos);

    // Capturing has to begin before the call, since a failed append is reported on stderr and not
    // returned to the caller.
    testing::internal::CaptureStderr();
    write_stop_record([] { return std::string(); }, [](std::string const&) -> Result<void> { return fail("no home directory"); }, "discard");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostley: stop record not written: no home directory\n");
}
