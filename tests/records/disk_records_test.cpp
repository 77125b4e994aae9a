// The records kept on disk beside task copies, in the slots folder and in the user's folder.
#include "read_errors.h"
#include "sessions/authored_records.h"
#include "shell/quit_records.h"
#include "tasks/slot_records.h"
#include "worktrees/worktree_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ostley;
using ostley::records_test::read_text;
using ostley::records_test::text_error;

namespace {

// A text to read and the result it must give, either the reader's whole message with its position
// or "<ok>" when the text reads.
struct Case {
    std::string text;
    std::string error;
};

// T appears only inside the body, so callers must name the record type. The input is streamed into
// the failure text because all rows share one assertion and could not be told apart by its line.
template<typename T> void expect_errors(std::initializer_list<Case> cases)
{
    for (auto const& c : cases)
        EXPECT_EQ(text_error<T>(c.text), c.error) << c.text;
}

}

TEST(TaskMetaRecord, Forms)
{
    // The values follow the declared order of the fields, which is also the order of the keys
    // written and of the array form read below. An empty tests_passed is written as null and its
    // key stays.
    worktrees::TaskMeta meta { "t1", "fix it", "running", std::nullopt, 1700000000 };
    EXPECT_EQ(json::to_pretty(meta),
        "{\n  \"task_id\": \"t1\",\n  \"prompt\": \"fix it\",\n  \"status\": \"running\",\n  \"tests_passed\": null,\n "
        " \"updated\": 1700000000\n}");
    meta.tests_passed = false;
    EXPECT_EQ(json::to_compact(meta),
        R"({"task_id":"t1","prompt":"fix it","status":"running","tests_passed":false,"updated":1700000000})");
    // read_text returns a default record when reading fails, so a failed read shows up here as
    // differing text and does not stop the test.
    EXPECT_EQ(json::to_compact(read_text<worktrees::TaskMeta>(json::to_pretty(meta))), json::to_compact(meta));

    // In the array form a value is known by its position alone. With four items the 1 stands where
    // tests_passed belongs, so it is refused as a boolean at column 14. Putting true there gets
    // past that check, and the array is then one item short, reported at the closing bracket in
    // column 18. The status is free text, so "whatever" reads.
    expect_errors<worktrees::TaskMeta>({
        { R"({"task_id":"t","prompt":"p","status":"whatever","updated":1})", "<ok>" },
        { R"(["t","p","s",null,1])", "<ok>" },
        { R"(["t","p","s",1])", "invalid type: integer `1`, expected a boolean at line 1 column 14" },
        { R"(["t","p","s",true])", "invalid length 4, expected struct TaskMeta with 5 elements at line 1 column 18" },
        { R"({"task_id":"t","prompt":"p","status":"s","updated":-1})",
            "invalid value: integer `-1`, expected u64 at line 1 column 53" },
        { R"({"task_id":"t","prompt":"p","status":"s"})", "missing field `updated` at line 1 column 41" },
        { R"(7)", "invalid type: integer `7`, expected struct TaskMeta at line 1 column 1" },
    });
    // An absent tests_passed reads as empty, not as an error. That differs from updated, which
    // must be present.
    EXPECT_FALSE(
        read_text<worktrees::TaskMeta>(R"({"task_id":"t","prompt":"p","status":"s","updated":1})").tests_passed);
}

TEST(TaskMetaRecord, FileLiesBesideTheCopy)
{
    struct PathCase {
        std::string_view folder;
        std::string_view file;
    };
    // All trailing separators are dropped before ".task.json" is added, whether slash, backslash
    // or a mix of both. If one stayed, the record would land inside the task's copy and not beside
    // it.
    PathCase const cases[] = {
        { "/p/.nestrel/worktrees/t1", "/p/.nestrel/worktrees/t1.task.json" },
        { "/p/.nestrel/worktrees/t1//", "/p/.nestrel/worktrees/t1.task.json" },
        { R"(C:\p\.nestrel\worktrees\t1\)", R"(C:\p\.nestrel\worktrees\t1.task.json)" },
        { R"(C:\p\t1\/)", R"(C:\p\t1.task.json)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(worktrees::task_meta_path(c.folder), c.file) << c.folder;
}

TEST(LeaseRecord, Forms)
{
    // The empty pid_start_time is written as null, and the holder becomes a nested object. Both
    // times are in milliseconds' length, 13 digits, so they need a 64-bit field.
    tasks::Lease lease { 1, 3, 4242, std::nullopt, "0123456789abcdef0123456789abcdef", 2, 1700000000250, 1700000000250,
        { "ostley", "t1" } };
    auto const text = std::string(
        R"({"v":1,"slot":3,"pid":4242,"pid_start_time":null,"nonce":"0123456789abcdef0123456789abcdef","generation":2,)"
        R"("heartbeat_at":1700000000250,"acquired_at":1700000000250,"holder":{"kind":"ostley","id":"t1"}})");
    EXPECT_EQ(json::to_compact(lease), text);
    EXPECT_EQ(json::to_compact(read_text<tasks::Lease>(text)), text);

    // The shared end of the object texts. The rows below vary only what comes before it, so a
    // changed column in a message comes from the start of the text.
    auto const tail = std::string(
        R"("nonce":"n","generation":1,"heartbeat_at":1,"acquired_at":1,"holder":{"kind":"ostley","id":"t1"})");
    // Reading checks the range of v but not its meaning: 2 reads, while 256 does not fit a u8 and
    // fails at its last digit, column 8. In the array form the optional pid_start_time still needs
    // its place. Without the null, "n" is taken for it, and the 1 after it, at column 12, is
    // refused as the nonce. Unknown keys are skipped with everything nested in them.
    expect_errors<tasks::Lease>({
        { R"({"v":2,"slot":0,"pid":1,)" + tail + "}", "<ok>" },
        { R"({"v":256,"slot":0,"pid":1,)" + tail + "}",
            "invalid value: integer `256`, expected u8 at line 1 column 8" },
        { R"({"v":-1,"slot":0,"pid":1,)" + tail + "}", "invalid value: integer `-1`, expected u8 at line 1 column 7" },
        { R"({"slot":0,"pid":1,)" + tail + "}", "missing field `v` at line 1 column 115" },
        { R"({"v":1,"slot":0,"pid":4294967296,)" + tail + "}",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 32" },
        { R"({"v":1,"slot":0,"pid":1,"nonce":"n","generation":1,"heartbeat_at":1,"acquired_at":1,"holder":{"kind":"ostley"}})",
            "missing field `id` at line 1 column 110" },
        { R"({"v":1,"slot":0,"pid":1,"other":{"x":[1,2]},)" + tail + "}", "<ok>" },
        { R"([1,0,1,null,"n",1,1,1,["ostley","t1"]])", "<ok>" },
        { R"([1,0,1,"n",1,1,1,["ostley","t1"]])", "invalid type: integer `1`, expected a string at line 1 column 12" },
        { R"([1,0,1,null,"n",1,1,1])", "invalid length 8, expected struct Lease with 9 elements at line 1 column 22" },
        { R"({"v":1,"slot":0,"pid":1,"nonce":"n","generation":1,"heartbeat_at":1,"acquired_at":1,"holder":["ostley"]})",
            "invalid length 1, expected struct Holder with 2 elements at line 1 column 103" },
    });
    // The text has no pid_start_time at all, yet writing the record back gives the key with null.
    // Absent and null are the same once read.
    auto read = read_text<tasks::Lease>(R"({"v":1,"slot":0,"pid":1,)" + tail + "}");
    EXPECT_FALSE(read.pid_start_time);
    EXPECT_NE(json::to_compact(read).find(R"("pid_start_time":null)"), std::string::npos);
}

TEST(MergeRecord, Forms)
{
    worktrees::MergeRecord merge { "abc1234", "nestrel/t1" };
    EXPECT_EQ(json::to_compact(merge), R"({"sha":"abc1234","branch":"nestrel/t1"})");
    // Keys may come in any order and the unknown x is dropped. Writing puts sha before branch
    // again.
    EXPECT_EQ(json::to_compact(read_text<worktrees::MergeRecord>(R"({"branch":"b","x":1,"sha":"s"})")),
        R"({"sha":"s","branch":"b"})");
    expect_errors<worktrees::MergeRecord>({
        { R"({"sha":"s"})", "missing field `branch` at line 1 column 11" },
        { R"(["s"])", "invalid length 1, expected struct MergeRecord with 2 elements at line 1 column 5" },
        { R"(null)", "invalid type: null, expected struct MergeRecord at line 1 column 4" },
    });
}

TEST(AuthoredRecord, RefusesKeysItDoesNotDeclare)
{
    EXPECT_EQ(json::to_compact(sessions::Record { { "a.txt", "src/b.cpp" } }), R"({"written":["a.txt","src/b.cpp"]})");
    // An unknown key is an error for this record, where the other records in these tests skip it.
    // The message points at column 21, the end of the key "extra", so the key is refused before
    // its value is looked at.
    expect_errors<sessions::Record>({
        { R"({"written":[]})", "<ok>" },
        { R"([["a"]])", "<ok>" },
        { R"({"written":[],"extra":1})", "unknown field `extra`, expected `written` at line 1 column 21" },
        { R"({"written":null})", "invalid type: null, expected a sequence at line 1 column 15" },
        { R"({})", "missing field `written` at line 1 column 2" },
        { R"([])", "invalid length 0, expected struct Record with 1 element at line 1 column 2" },
    });
}

TEST(AuthoredRecord, Writer)
{
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to be a
    // writable string. Each run gets a folder of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostley-authored-XXXXXX").string();
    std::filesystem::path folder = ::mkdtemp(pattern.data());
    // Takes the bytes as they are on disk. A file that cannot be opened gives an empty string,
    // which then fails the comparison that uses it.
    auto read = [&](std::string_view name) {
        std::ifstream in(folder / "authored" / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };

    // There are 603 paths: these three and f0 to f599. The absolute one must be left out and the
    // others keep their order.
    std::vector<std::string> paths { "b.txt", "/etc/passwd", "a/c.txt" };
    for (int i = 0; i < 600; ++i)
        paths.push_back(fmt::format("f{}", i));
    // The "authored" folder does not exist yet, so saving has to create it.
    ASSERT_TRUE(sessions::save_authored_record(folder / "authored", "s-1_A", paths));
    auto record = read_text<sessions::Record>(read("s-1_A.json"));
    // The absolute path is dropped before the list is cut to 500. Two named paths then fill places
    // 0 and 1, f0 gets place 2, and place 499 holds f497. Cutting first would leave 499 entries.
    ASSERT_EQ(record.written.size(), 500u);
    EXPECT_EQ(record.written[0], "b.txt");
    EXPECT_EQ(record.written[1], "a/c.txt");
    EXPECT_EQ(record.written[499], "f497");

    // The id becomes the file name, so "../x" would otherwise lead out of the folder. Empty ids,
    // spaces and ids of 129 characters are refused too, each with the same message.
    for (auto id : { std::string(""), std::string("../x"), std::string("a b"), std::string(129, 'a') }) {
        auto r = sessions::save_authored_record(folder / "authored", id, { "x" });
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().message, "invalid session id");
    }
    // The longest accepted id has 128 characters. An empty list of paths still writes a file, with
    // an empty array in it.
    EXPECT_TRUE(sessions::save_authored_record(folder / "authored", std::string(128, 'a'), {}));
    EXPECT_EQ(read(std::string(128, 'a') + ".json"), R"({"written":[]})");
    std::filesystem::remove_all(folder);
}

TEST(IntentRecord, Forms)
{
    EXPECT_EQ(json::to_compact(shell::Intent { shell::IntentKind::Shutdown, 1700000000 }),
        R"({"kind":"shutdown","at":1700000000})");
    // A kind may also be read as an object with the variant as its one key and null as its value.
    // Writing gives the plain word.
    EXPECT_EQ(read_text<shell::Intent>(R"({"kind":{"shutdown":null},"at":1})").kind, shell::IntentKind::Shutdown);
    // Words are matched exactly, so "Quit" is unknown. The object form takes one variant with
    // null: true in place of null, a second key and an empty object each fail. Other JSON types,
    // null among them, are refused before any variant is looked up.
    expect_errors<shell::Intent>({
        { R"({"kind":"quit","at":1})", "<ok>" },
        { R"(["quit",1])", "<ok>" },
        { R"({"kind":"sleep","at":1})", "unknown variant `sleep`, expected `quit` or `shutdown` at line 1 column 15" },
        { R"({"kind":{"reboot":null},"at":1})",
            "unknown variant `reboot`, expected `quit` or `shutdown` at line 1 column 17" },
        { R"({"kind":"quit"})", "missing field `at` at line 1 column 15" },
        { R"({"kind":{"shutdown":true},"at":1})", "invalid type: boolean `true`, expected unit at line 1 column 24" },
        { R"({"kind":{"quit":null,"shutdown":null},"at":1})", "expected value at line 1 column 20" },
        { R"({"kind":{},"at":1})", "expected value at line 1 column 10" },
        { R"({"kind":1,"at":1})", "expected value at line 1 column 9" },
        { R"({"kind":null,"at":1})", "expected value at line 1 column 9" },
        { R"({"kind":["quit"],"at":1})", "expected value at line 1 column 9" },
        { R"({"kind":"Quit","at":1})", "unknown variant `Quit`, expected `quit` or `shutdown` at line 1 column 14" },
    });
}
