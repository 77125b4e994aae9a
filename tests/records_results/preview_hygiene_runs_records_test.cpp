/*
 * Pins the JSON text of preview captures, cleanup and archive results, legacy moves and agent run
 * lists. It also checks how the two readers word their errors: from_text gives a line and column,
 * while from_value works on an already parsed value and has no position to give. Three shapes need
 * care when a record changes: pairs are arrays of two, move states are bare words, and a run's
 * state is a string that may itself hold JSON.
 */
#include "hygiene/hygiene_records.h"
#include "orchestration/agent_run_records.h"
#include "preview/preview_records.h"
#include "read_texts.h"

#include <gtest/gtest.h>

using namespace ostley;

TEST(PreviewResults, CapturesPagesAndApps)
{
    EXPECT_EQ(json::to_compact(std::vector<preview::DeviceCapture> {}), "[]");
    // 4294967295 is the largest unsigned 32-bit value, so a signed 32-bit width would fail here.
    // The zero height and the empty data_uri are written as they are, not left out.
    expect_forms(std::vector<preview::DeviceCapture> { { "iphone-14", 390, 844, "data:image/png;base64,AA" }, { "desktop", 4294967295u, 0, "" } },
        R"([{"device":"iphone-14","width":390,"height":844,"data_uri":"data:image/png;base64,AA"},)"
        R"({"device":"desktop","width":4294967295,"height":0,"data_uri":""}])");
    expect_forms(preview::PreviewPageResult { "t0k3n", "dist/index.html" }, R"({"token":"t0k3n","rel":"dist/index.html"})",
        "{\n  \"token\": \"t0k3n\",\n  \"rel\": \"dist/index.html\"\n}");
    expect_forms(preview::PreviewPageResult {}, R"({"token":"","rel":""})");
    expect_forms(preview::DesktopWindowCapture { 7, "Notes", "Untitled", "/c/notes.png", "data:image/png;base64,BB" },
        R"({"window_id":7,"owner":"Notes","title":"Untitled","path":"/c/notes.png","data_url":"data:image/png;base64,BB"})");
    expect_forms(preview::DesktopWindowCapture {}, R"({"window_id":0,"owner":"","title":"","path":"","data_url":""})");
    expect_forms(preview::LaunchedApp { 4242, "Notes" }, R"({"pid":4242,"owner":"Notes"})", "{\n  \"pid\": 4242,\n  \"owner\": \"Notes\"\n}");
    // A quoted number is not converted, even though its digits would fit. Column 13 is the closing
    // quote of the string: seven characters come before it and the string takes six.
    EXPECT_EQ(text_outcome<preview::LaunchedApp>(R"({"pid":"4242","owner":"x"})"), "invalid type: string \"4242\", expected u32 at line 1 column 13");
}

TEST(HygieneResults, ReclaimPairsAreTwoElementArrays)
{
    hygiene::ReclaimResult busy { .busy = true };
    expect_forms(busy, R"({"busy":true,"pruned":[],"reclaimed":[],"kept":[],"bytes":0})",
        "{\n  \"busy\": true,\n  \"pruned\": [],\n  \"reclaimed\": [],\n  \"kept\": [],\n  \"bytes\": 0\n}");

    // The .venv entry has an empty inner list and still gives a full pair, [".venv",[]], so a
    // reader can count on two elements. The total matches the reclaimed pairs, 4096 + 0.
    hygiene::ReclaimResult done {
        .pruned = { "t1/node_modules" },
        .reclaimed = { { "target", 4096 }, { "dist", 0 } },
        .kept = { { "node_modules", { "open", "recent" } }, { ".venv", {} } },
        .bytes = 4096,
    };
    expect_forms(done,
        R"({"busy":false,"pruned":["t1/node_modules"],"reclaimed":[["target",4096],["dist",0]],)"
        R"("kept":[["node_modules",["open","recent"]],[".venv",[]]],"bytes":4096})",
        "{\n  \"busy\": false,\n  \"pruned\": [\n    \"t1/node_modules\"\n  ],\n  \"reclaimed\": [\n    [\n      "
        "\"target\",\n      4096\n    ],\n"
        "    [\n      \"dist\",\n      0\n    ]\n  ],\n  \"kept\": [\n    [\n      \"node_modules\",\n      [\n        "
        "\"open\",\n        \"recent\"\n      ]\n    ],\n"
        "    [\n      \".venv\",\n      []\n    ]\n  ],\n  \"bytes\": 4096\n}");

    using Pair = std::pair<std::string, std::uint64_t>;
    struct Case {
        std::string_view text;
        std::string_view from_text;
        std::string_view from_value;
    };
    // With three elements the readers differ in more than the position. The text reader takes "a"
    // and 1, then meets the 2 at column 8 where the array should end; the value reader has the
    // whole array at hand and reports its length, 3.
    Case const cases[] = {
        { R"(["a",1])", "<ok>", "<ok>" },
        { R"(["a"])", "invalid length 1, expected a tuple of size 2 at line 1 column 5", "invalid length 1, expected a tuple of size 2" },
        { R"(["a",1,2])", "trailing characters at line 1 column 8", "invalid length 3, expected fewer elements in array" },
        { R"({"a":1})", "invalid type: map, expected a tuple of size 2 at line 1 column 7", "invalid type: map, expected a tuple of size 2" },
        { R"([1,"a"])", "invalid type: integer `1`, expected a string at line 1 column 2", "invalid type: integer `1`, expected a string" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(text_outcome<Pair>(c.text), c.from_text) << c.text;
        // A syntax error would come back with <parse> in front, so it cannot be mistaken for one
        // of the expected reader errors.
        EXPECT_EQ(value_outcome<Pair>(c.text), c.from_value) << c.text;
    }
}

TEST(HygieneResults, ArchivesAndLegacyMoves)
{
    // The second ref has no size, and that stays null instead of turning into 0.
    expect_forms(hygiene::ArchiveRefList { { { "refs/vemra/archive/t1", "abc1234", 2048 }, { "refs/vemra/archive/t2", "def5678", std::nullopt } }, 2048, true },
        R"({"refs":[{"name":"refs/vemra/archive/t1","commit":"abc1234","bytes":2048},{"name":"refs/vemra/archive/t2","commit":"def5678","bytes":null}],)"
        R"("bytes":2048,"warn":true})");
    expect_forms(hygiene::ArchiveRefList {}, R"({"refs":[],"bytes":0,"warn":false})");
    expect_forms(hygiene::ArchiveResult { "/p/.nestrel/worktrees/t1", "nestrel/t1", "refs/vemra/archive/t1", "abc1234", true },
        R"({"path":"/p/.nestrel/worktrees/t1","branch":"nestrel/t1","ref_name":"refs/vemra/archive/t1","commit":"abc1234","reused":true})");
    expect_forms(hygiene::ArchiveResult {}, R"({"path":"","branch":"","ref_name":"","commit":"","reused":false})",
        "{\n  \"path\": \"\",\n  \"branch\": \"\",\n  \"ref_name\": \"\",\n  \"commit\": \"\",\n  \"reused\": "
        "false\n}");

    EXPECT_EQ(json::to_compact(std::vector<hygiene::LegacyMoveItem> {}), "[]");
    // The default state is movable, so an item whose state was not set reads the same as one set
    // to movable.
    expect_forms(hygiene::LegacyMoveItem {}, R"({"path":"","repo":null,"branch":"","dest":null,"state":"movable","detail":"","moved_to":null})");
    expect_forms(
        hygiene::LegacyMoveItem { "/old/t1", "/p", "nestrel/t1", "/p/.nestrel/worktrees/t1", hygiene::MoveState::Moved, "Moved.", "/p/.nestrel/worktrees/t1" },
        R"({"path":"/old/t1","repo":"/p","branch":"nestrel/t1","dest":"/p/.nestrel/worktrees/t1","state":"moved","detail":"Moved.","moved_to":"/p/.nestrel/worktrees/t1"})");

    struct Word {
        hygiene::MoveState state;
        std::string_view word;
    };
    // A state on its own is a complete JSON text, a quoted word, so it goes through the same write
    // and read round as a record. Nothing ties this table to the enum, so a new state needs a row
    // added by hand.
    Word const words[] = {
        { hygiene::MoveState::Movable, R"("movable")" },
        { hygiene::MoveState::Moved, R"("moved")" },
        { hygiene::MoveState::Dirty, R"("dirty")" },
        { hygiene::MoveState::Live, R"("live")" },
        { hygiene::MoveState::Conflict, R"("conflict")" },
        { hygiene::MoveState::Unregistered, R"("unregistered")" },
        { hygiene::MoveState::Failed, R"("failed")" },
    };
    for (auto const& w : words)
        expect_forms(w.state, w.word);
}

TEST(AgentRunList, StateIsOneStringNeverANestedObject)
{
    expect_forms(orchestration::AgentRunList {}, R"({"runs":[]})", "{\n  \"runs\": []\n}");

    // In memory the note has two backslashes between a and b, which is JSON for one. Writing the
    // state as a string doubles them to four and turns its line breaks into \n; reading undoes
    // just that layer, so the state keeps its own spacing.
    orchestration::AgentRunList one { { { "run-1", "{\n  \"phase\": \"lanes\",\n  \"note\": \"a\\\\b\"\n}", true, false } } };
    expect_forms(
        one, R"({"runs":[{"id":"run-1","state":"{\n  \"phase\": \"lanes\",\n  \"note\": \"a\\\\b\"\n}","resumable":true,"resume_in_terminal":false}]})");

    // A missing state and an empty one stay apart, as null and an empty string.
    orchestration::AgentRunList kinds { { { "a", std::nullopt, false, true }, { "b", "", false, true } } };
    expect_forms(kinds,
        R"({"runs":[{"id":"a","state":null,"resumable":false,"resume_in_terminal":true},{"id":"b","state":"","resumable":false,"resume_in_terminal":true}]})");
}
