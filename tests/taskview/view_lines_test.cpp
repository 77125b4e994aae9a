/*
 * Feeds logs of JSON and raw lines to the view folding and compares the view lines, sequence
 * numbers and byte counts that come out. Tests of the outcome alone go through view_of. Those on
 * the byte budget hold a state from new_view_state and pass it to process_view_line one line at a
 * time, because they look at the items between steps. The state carries over from line to line, so
 * the order of the lines is part of what is tested.
 */
#include "log_fixture.h"

#include "json/reader.h"
#include "tasks/view_lines.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley;
using Lines = std::vector<std::string>;
using Seqs = std::vector<std::uint64_t>;

namespace {

// The text goes in without JSON escaping, so the caller passes it already escaped: the C++ literal
// " \\n" puts a backslash and an n in the line, which the parser reads as a newline. The output
// also serves as an expected view line, so its key order must match that of a folded text item.
std::string text_line(std::string const& text)
{
    return fmt::format(R"({{"type":"text","text":"{}"}})", text);
}

// The number n makes lines of one call differ, so a case can tell which of them survived. With
// chunk set the line gains a "chunk" key, which turns replacement into accumulation.
std::string progress(std::string const& id, bool chunk, int n)
{
    return fmt::format(R"({{"type":"tool_progress","id":"{}","n":{}{}}})", id, n, chunk ? R"(,"chunk":"x")" : "");
}

}

TEST(ViewLines, FoldsTextProgressAndTurnText)
{
    struct Case {
        std::string_view what;
        Lines log;
        Lines view;
        // The log position behind each view line. Merged text keeps the position of its first
        // fragment, while a replaced progress line takes that of the newest: two fragments give {
        // 0 }, two plain progress lines give { 1 }.
        Seqs seqs;
    };
    Case const cases[] = {
        { "fragments merge", { text_line("a"), text_line("b") }, { text_line("ab") }, { 0 } },
        { "an empty line is a raw line", { "", text_line("a") }, { "", text_line("a") }, { 0, 1 } },
        { "a fragment after another line starts a new item", { text_line("a"), "not json", text_line("b") },
            { text_line("a"), "not json", text_line("b") }, { 0, 1, 2 } },
        { "a JSON value that is not an object is raw", { "[1,2]", "42" }, { "[1,2]", "42" }, { 0, 1 } },
        { "a text event with a third key stands alone and blanks the turn's text",
            { R"({"type":"text","text":"hi","x":1})", R"({"type":"turn_done","text":"hi","complete":true})" },
            { R"({"type":"text","text":"hi","x":1})", R"({"complete":true,"text":"","type":"turn_done"})" }, { 0, 1 } },
        { "streamed text blanks the turn's final text",
            { text_line("hello"), R"({"type":"turn_done","text":"hello","complete":true})" },
            { text_line("hello"), R"({"complete":true,"text":"","type":"turn_done"})" }, { 0, 1 } },
        { "white space only leaves the final text as it was",
            { text_line(" \\n"), "{\"type\":\"text\",\"text\":\"\xEF\xBB\xBF\"}", R"({"type":"turn_done","text":"kept"})" },
            { "{\"type\":\"text\",\"text\":\" \\n\xEF\xBB\xBF\"}", R"({"type":"turn_done","text":"kept"})" }, { 0, 2 } },
        { "the run boundary starts a new turn",
            { text_line("x"), R"({"type":"ostley_run"})", R"({"type":"turn_done","text":"kept"})" },
            { text_line("x"), R"({"type":"ostley_run"})", R"({"type":"turn_done","text":"kept"})" }, { 0, 1, 2 } },
        { "a progress line lasts until the next of its call", { progress("t1", false, 1), progress("t1", false, 2) },
            { progress("t1", false, 2) }, { 1 } },
        { "chunked progress accumulates",
            { progress("t1", false, 1), progress("t1", false, 2), progress("t1", true, 3), progress("t1", true, 4) },
            { progress("t1", true, 3), progress("t1", true, 4) }, { 2, 3 } },
        { "the tool line closes its call's progress",
            { progress("t1", true, 1), progress("t2", false, 1), progress("t1", true, 2), R"({"type":"tool","id":"t1"})" },
            { progress("t2", false, 1), R"({"type":"tool","id":"t1"})" }, { 1, 3 } },
        { "progress without an id stays", { R"({"type":"tool_progress","n":1})", R"({"type":"tool_progress","n":2})" },
            { R"({"type":"tool_progress","n":1})", R"({"type":"tool_progress","n":2})" }, { 0, 1 } },
    };
    for (auto const& c : cases) {
        auto view = view_of(c.log);
        EXPECT_EQ(view.lines, c.view) << c.what;
        EXPECT_EQ(view.seqs, c.seqs) << c.what;
        // next_seq counts log lines, not view lines: two merged fragments leave one view line, yet
        // the next sequence number is 2.
        EXPECT_EQ(view.next_seq, c.log.size()) << c.what;
    }
}

TEST(ViewLines, ResultTailsAndLongTurnTextsAreShortened)
{
    // With END the tail has 3003 bytes. The view keeps the last 2000, so the first 1003 go and END
    // must survive.
    std::string long_tail(3000, 'x');
    long_tail += "END";
    auto view = view_of({ fmt::format(R"({{"type":"tool_result","tail":"{}","id":"t"}})", long_tail) });
    // An assertion that stops the test, since the next line indexes the first view line.
    ASSERT_EQ(view.lines.size(), 1u);
    auto event = *json::parse(view.lines[0]);
    EXPECT_EQ(event.find("tail")->as_string().size(), 2000u);
    EXPECT_TRUE(event.find("tail")->as_string().ends_with("END"));

    // No text event comes before this turn, so its text is shortened from 20000 to 16384 bytes and
    // not blanked.
    auto turn = view_of({ fmt::format(R"({{"type":"turn_done","text":"{}"}})", std::string(20000, 'y')) });
    EXPECT_EQ(json::parse(turn.lines[0])->find("text")->as_string().size(), 16384u);
}

TEST(ViewLines, BudgetDropsTheOldestTextAndRawLines)
{
    // One MiB, so that two such raw lines fill the budget to the byte. The tool line between them
    // adds nothing to counted_bytes.
    std::string half(1'048'576, 'r');
    auto state = tasks::new_view_state();
    tasks::process_view_line(state, half);
    tasks::process_view_line(state, R"({"type":"tool","id":"a"})");
    tasks::process_view_line(state, half);
    EXPECT_EQ(state.counted_bytes, tasks::view_text_budget);
    // Reaching the budget exactly drops nothing; only going over it does.
    EXPECT_NE(state.items[0].kind, tasks::ViewItem::Kind::Removed);

    // One more byte goes over the budget, so the oldest raw line is dropped and 1,048,576 + 1
    // bytes remain counted.
    tasks::process_view_line(state, "x");
    // A dropped item stays in the list, marked Removed, so the tool line is still at index 1.
    EXPECT_EQ(state.items[0].kind, tasks::ViewItem::Kind::Removed);
    EXPECT_NE(state.items[1].kind, tasks::ViewItem::Kind::Removed) << "event lines are never dropped";
    EXPECT_EQ(state.counted_bytes, half.size() + 1);
}

TEST(ViewLines, ANewestOversizedItem)
{
    // A raw line stays whole while it is the newest item, and goes with the next line.
    std::string raw(3 * 1'048'576, 'r');
    auto state = tasks::new_view_state();
    tasks::process_view_line(state, raw);
    EXPECT_EQ(state.items[0].text.size(), raw.size());
    tasks::process_view_line(state, "next");
    EXPECT_EQ(state.items[0].kind, tasks::ViewItem::Kind::Removed);

    // A text item alone keeps its last MiB, never starting inside a character: the cut falls in the
    // middle of a two-byte letter, so the text starts just after it.
    std::string text;
    // Each letter takes two bytes, so the loop makes 3 MiB.
    for (int i = 0; i < 3 * 1'048'576 / 2; ++i)
        text += "\u00e9";
    // This makes the length odd: 3,145,729 bytes. The last MiB then begins at offset 2,097,153,
    // the second byte of a letter, and skipping that byte leaves 1,048,575.
    text += "a";
    auto only = view_of({ fmt::format(R"({{"type":"text","text":"{}"}})", text) });
    ASSERT_EQ(only.lines.size(), 1u);
    auto kept = json::parse(only.lines[0])->find("text")->as_string();
    EXPECT_EQ(kept.size(), 1'048'575u);
    EXPECT_TRUE(kept.starts_with("\u00e9"));
    EXPECT_TRUE(kept.ends_with("\u00e9a"));
}

TEST(ViewLines, VisibleText)
{
    EXPECT_FALSE(tasks::has_visible_text(""));
    // U+FEFF is expected to count as blank here, in line with the folding case where a newline and
    // U+FEFF leave the turn's final text in place.
    EXPECT_FALSE(tasks::has_visible_text(" \t\n\u00a0\u2028\u3000\ufeff"));
    EXPECT_TRUE(tasks::has_visible_text(" a "));
    EXPECT_TRUE(tasks::has_visible_text("\u200b")); // a zero-width space is not white space
}
