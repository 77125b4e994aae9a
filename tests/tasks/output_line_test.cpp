#include "json/json.h"
#include "platform/line_payload.h"
#include "sessions/agent_line.h"
#include "tasks/task_event_records.h"

#include <gtest/gtest.h>

using ostley::platform::with_line;
using ostley::tasks::TaskOutputEvent;

// Shells that carry the line inside the payload must send exactly the text that writing the whole
// record gives, whatever the line holds.
TEST(OutputLine, TheLineWrittenIntoTheBlankPayloadGivesTheWholeRecordsText)
{
    for (std::string const& line : std::initializer_list<std::string> { R"({"type":"text","text":"say \"hi\"\n"})", "plain \"line\" with \\ and \t", "", "✓ done — ok",
             std::string("nul\0byte", 8), R"("line":"")" }) {
        TaskOutputEvent whole { "t1", line, false, 7, 3 };
        TaskOutputEvent blank { "t1", "", false, 7, 3 };
        EXPECT_EQ(with_line(ostley::json::to_compact(blank), line), ostley::json::to_compact(whole)) << line;
    }
    TaskOutputEvent no_seq { "t1", "", false, std::nullopt, 0 };
    EXPECT_EQ(with_line(ostley::json::to_compact(no_seq), "{}"), R"({"task_id":"t1","line":"{}","is_err":false,"seq":null,"rev":0})");
}

// A line handed to the page as a value sits inside the batch's JSON text: anything the page's reader
// would refuse must go as text.
TEST(OutputLine, OnlyAWholeJsonObjectMayTravelAsAValue)
{
    struct Case {
        std::string_view line;
        bool value;
    };
    for (auto [line, value] : std::initializer_list<Case> {
             { R"({"type":"text","text":"hi"})", true },
             { R"(  {"a":[1,2,{"b":null}]} )", true },
             { "{}", true },
             { "", false },
             { "   ", false },
             { "[1,2]", false },
             { R"("{")", false },
             { "npm WARN {deprecated}", false },
             { R"({"a":1} {"b":2})", false },
             { R"({"a":1,})", false },
             { R"({"a":01})", false },
             { R"({'a':1})", false },
             { "{\"a\":\"tab\there\"}", false },
             { R"({"a":"\ud800"})", false },
             { "{\"a\":\"\xff\"}", false },
             { R"({"a":1)", false },
         })
        EXPECT_EQ(ostley::sessions::read_agent_line(line).is_object_line(), value) << line;
}
