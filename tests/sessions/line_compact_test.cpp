#include "sessions/line_compact.h"

#include "json/writer.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::sessions;

namespace {

// The value's `s` member, or "<none>" when the line was not read.
std::string read_s(std::string_view line)
{
    auto value = parse_json_line_lenient(line);
    if (!value)
        return "<none>";
    auto const* s = value->find("s");
    return s && s->is_string() ? s->as_string() : "<no s>";
}

std::string repeat(std::string_view piece, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out.append(piece);
    return out;
}

}

TEST(LenientLine, ReadsWhatAStrictReaderWouldLose)
{
    struct Case {
        std::string_view line;
        std::string expected;
    };
    Case const cases[] = {
        { R"({"s":"ok"})", "ok" },
        { R"(  {"s":"ok"}  )", "ok" },
        { R"({"s":"pair \ud83d\ude00"})", "pair \U0001F600" },
        { R"({"s":"cut \ud83d"})", "cut \uFFFD" },
        { R"({"s":"\ud83d and \ud83d"})", "\uFFFD and \uFFFD" },
        { R"({"s":"low \ude00 alone"})", "low \uFFFD alone" },
        // The first high half has no low partner; the second then pairs with the low one after it.
        { R"({"s":"\ud83d\ud83d\ude00"})", "\uFFFD\U0001F600" },
        { R"({"s":"two highs \ud83d\ud83d"})", "two highs \uFFFD\uFFFD" },
        // An escaped backslash before "u" is text, not an escape: nothing to mend, and the line is valid.
        { R"({"s":"\\ud83d"})", "\\ud83d" },
        { R"({"s":"é \u00e9"})", "é é" },
        { R"({"s":"broken" \ud83d)", "<none>" },
        { R"({"s":"missing brace \u00e9")", "<none>" },
        { R"({"s":"missing brace \ud83d")", "<none>" },
        { R"(not json)", "<none>" },
        { R"({"s":"short \ud8"})", "<none>" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_s(c.line), c.expected) << c.line;
}

TEST(LenientLine, EscapedBackslashBeforeSurrogateDigitsIsLeftAlone)
{
    // The only unpaired escape comes after an escaped backslash and letters that look like one.
    auto value = parse_json_line_lenient(R"({"s":"\\ud800 \udc00x"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("s")->as_string(), "\\ud800 \uFFFDx");
}

TEST(CompactLine, ClassifiesTextEventsAndRawLines)
{
    auto text = compact_event_line(R"({"type":"text","text":"hello"})");
    ASSERT_TRUE(std::holds_alternative<CompactText>(text));
    EXPECT_EQ(std::get<CompactText>(text).text, "hello");

    struct Case {
        std::string_view line;
        bool is_event;
    };
    Case const cases[] = {
        { R"({"type":"text","text":"hi","extra":1})", true },
        { R"({"type":"text","text":5})", true },
        { R"({"type":"tool","name":"bash","input":{"command":"ls"}})", true },
        { R"({"type":"text"})", true },
        { R"([1,2])", false },
        { R"("a string")", false },
        { R"(null)", false },
        { R"(✗ Session is open on another computer)", false },
    };
    for (auto const& c : cases) {
        auto line = compact_event_line(c.line);
        EXPECT_EQ(std::holds_alternative<CompactEvent>(line), c.is_event) << c.line;
        EXPECT_EQ(std::holds_alternative<CompactUnparsed>(line), !c.is_event) << c.line;
    }
    // An unpaired surrogate does not make a text event raw.
    auto mended = compact_event_line(R"({"type":"text","text":"cut \ud83d"})");
    ASSERT_TRUE(std::holds_alternative<CompactText>(mended));
    EXPECT_EQ(std::get<CompactText>(mended).text, "cut \uFFFD");
}

namespace {

json::Value event_with(std::string_view type, std::string_view key, std::string text)
{
    json::Value event = json::Value::object();
    event.set("type", type);
    event.set(key, std::move(text));
    return event;
}

}

TEST(CompactField, CutsTurnTextToItsHeadInUtf16Units)
{
    struct Case {
        std::string text;
        bool shown;
        bool changed;
        std::string kept;
    };
    std::string full = repeat("a", 16384);
    std::string astral = repeat("a", 16383) + "\U0001F600"; // 16,385 units: the emoji cannot be kept whole
    Case const cases[] = {
        { full, false, false, full },
        { full + "b", false, true, full },
        { astral, false, true, repeat("a", 16383) },
        { repeat("é", 16385), false, true, repeat("é", 16384) },
        { "short", true, true, "" },
        { "", true, false, "" },
        { "", false, false, "" },
    };
    for (auto const& c : cases) {
        auto event = event_with("turn_done", "text", c.text);
        EXPECT_EQ(compact_field_for_type(event, c.shown), c.changed) << c.text.size();
        EXPECT_EQ(event.find("text")->as_string(), c.kept) << c.text.size();
    }
}

TEST(CompactField, KeepsTheEndOfAToolResult)
{
    struct Case {
        std::string tail;
        bool changed;
        std::string kept;
    };
    std::string two_thousand = repeat("x", 2000);
    Case const cases[] = {
        { two_thousand, false, two_thousand },
        { "y" + two_thousand, true, two_thousand },
        // 2,001 units where the first kept unit would be the second half of the emoji: 1,999 remain.
        { "\U0001F600" + repeat("x", 1999), true, repeat("x", 1999) },
        { "", false, "" },
    };
    for (auto const& c : cases) {
        auto event = event_with("tool_result", "tail", c.tail);
        // The flag belongs to turn texts only.
        EXPECT_EQ(compact_field_for_type(event, true), c.changed) << c.tail.size();
        EXPECT_EQ(event.find("tail")->as_string(), c.kept) << c.tail.size();
    }
}

TEST(CompactField, LeavesOtherEventsAlone)
{
    auto other = event_with("text", "text", repeat("a", 20000));
    auto no_tail = event_with("tool_result", "output", repeat("a", 3000));
    json::Value wrong_kind = json::Value::object();
    wrong_kind.set("type", "turn_done");
    wrong_kind.set("text", 5);
    for (auto* event : { &other, &no_tail, &wrong_kind }) {
        auto before = json::write_compact(*event);
        EXPECT_FALSE(compact_field_for_type(*event, true)) << before;
        EXPECT_EQ(json::write_compact(*event), before);
    }
}
