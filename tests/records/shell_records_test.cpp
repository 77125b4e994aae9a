// The shell's own files and the review-blocks file.
#include "orchestration/review_block_records.h"
#include "read_errors.h"
#include "shell/floor_records.h"
#include "shell/project_records.h"
#include "shell/settings_records.h"
#include "shell/whats_new_records.h"

#include <gtest/gtest.h>

using namespace ostley;
using ostley::records_test::read_text;
using ostley::records_test::read_value;
using ostley::records_test::text_error;
using ostley::records_test::value_error;

namespace {

// A text with the two results expected of it. The same mistake is worded differently by the two
// readers, since only the file reader knows the line and column.
struct Case {
    std::string text;
    std::string from_text; // read from a file
    // Left empty, it means that the row is checked only as file text.
    std::string from_value; // read as a command argument
};

// The text is always checked as file content. It is read a second time as an argument only where a
// row gives a result for that, which is how the cache and review-block rows skip the second
// reader.
template<typename T> void expect_errors(std::initializer_list<Case> cases)
{
    for (auto const& c : cases) {
        EXPECT_EQ(text_error<T>(c.text), c.from_text) << c.text;
        if (!c.from_value.empty()) {
            EXPECT_EQ(value_error<T>(c.text), c.from_value) << c.text;
        }
    }
}

// Returns what a reader made of the text as compact JSON, so that one expected string covers all
// four settings. Both read helpers return a default Settings when reading fails.
std::string settings_of(std::string_view text, bool as_argument)
{
    auto s = as_argument ? read_value<shell::Settings>(text) : read_text<shell::Settings>(text);
    return json::to_compact(s);
}

}

TEST(SettingsRecord, Forms)
{
    // A default Settings is what a missing key falls back to, so these four values show up again
    // in the rows below.
    shell::Settings defaults;
    EXPECT_EQ(json::to_pretty(defaults),
        "{\n  \"stopOnQuit\": false,\n  \"notifications\": true,\n  \"wakeRecoveryS\": 15,\n  \"networkPauseS\": "
        "120\n}");
    EXPECT_EQ(json::to_compact(shell::Settings { true, false, 0, 1 }),
        R"({"stopOnQuit":true,"notifications":false,"wakeRecoveryS":0,"networkPauseS":1})");

    struct Read {
        std::string text;
        std::string settings;
    };
    // The array form fills the settings from the front and may stop at any point:
    // "[true,false,30]" sets the first three and leaves networkPauseS at 120. Missing keys get
    // their defaults one by one, and an unknown key such as repos_dir is skipped.
    Read const reads[] = {
        { R"({"repos_dir":"/home/u/repos"})",
            R"({"stopOnQuit":false,"notifications":true,"wakeRecoveryS":15,"networkPauseS":120})" },
        { "{}", R"({"stopOnQuit":false,"notifications":true,"wakeRecoveryS":15,"networkPauseS":120})" },
        { "[]", R"({"stopOnQuit":false,"notifications":true,"wakeRecoveryS":15,"networkPauseS":120})" },
        { "[true]", R"({"stopOnQuit":true,"notifications":true,"wakeRecoveryS":15,"networkPauseS":120})" },
        { "[true,false,30]", R"({"stopOnQuit":true,"notifications":false,"wakeRecoveryS":30,"networkPauseS":120})" },
        { R"({"networkPauseS":60,"stopOnQuit":true})",
            R"({"stopOnQuit":true,"notifications":true,"wakeRecoveryS":15,"networkPauseS":60})" },
    };
    // Both readers must agree on all of these texts, so the expected settings are given once per
    // row.
    for (auto const& r : reads) {
        EXPECT_EQ(settings_of(r.text, false), r.settings) << r.text;
        EXPECT_EQ(settings_of(r.text, true), r.settings) << r.text;
    }

    // The two readers differ in more than the position. The file reader meets the second
    // stopOnQuit key at column 31 and refuses it, while an argument is parsed to a generic value
    // first, where the two keys have become one. For five array items the file reader stops at the
    // extra one in column 20, but the other knows the whole length and reports 5. A default covers
    // a missing key, not a null one.
    expect_errors<shell::Settings>({
        { R"({"stopOnQuit":null})", "invalid type: null, expected a boolean at line 1 column 18",
            "invalid type: null, expected a boolean" },
        { R"({"networkPauseS":-5})", "invalid value: integer `-5`, expected u64 at line 1 column 19",
            "invalid value: integer `-5`, expected u64" },
        { R"({"networkPauseS":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20",
            "invalid type: floating point `1.5`, expected u64" },
        { R"({"stopOnQuit":true,"stopOnQuit":false})", "duplicate field `stopOnQuit` at line 1 column 31", "<ok>" },
        { "[true,false,30,120,1]", "trailing characters at line 1 column 20",
            "invalid length 5, expected fewer elements in array" },
        { R"("on")", "invalid type: string \"on\", expected struct Settings at line 1 column 4",
            "invalid type: string \"on\", expected struct Settings" },
        { "null", "invalid type: null, expected struct Settings at line 1 column 4",
            "invalid type: null, expected struct Settings" },
    });
}

TEST(ProjectRecord, Forms)
{
    // Only id, name and local_path have values. Empty optionals are written as null, empty lists
    // as [] and the two times as 0, so all nine keys are there.
    shell::Project p { "p1", "Site", std::nullopt, "/home/u/site", std::nullopt, {}, {}, 0, 0 };
    EXPECT_EQ(json::to_compact(p),
        R"({"id":"p1","name":"Site","repo_url":null,"local_path":"/home/u/site","deploy_target":null,"setup_commands":[],"secret_names":[],"created":0,"updated":0})");
    p.repo_url = "https://example.invalid/site.git";
    p.setup_commands = { "npm ci" };
    p.secret_names = { "API_KEY" };
    // Times are signed, so a negative one must survive writing and reading.
    p.created = -5;
    p.updated = 1700000000;
    EXPECT_EQ(json::to_pretty(p),
        "{\n  \"id\": \"p1\",\n  \"name\": \"Site\",\n  \"repo_url\": \"https://example.invalid/site.git\",\n  "
        "\"local_path\": \"/home/u/site\",\n"
        "  \"deploy_target\": null,\n  \"setup_commands\": [\n    \"npm ci\"\n  ],\n  \"secret_names\": [\n    "
        "\"API_KEY\"\n  ],\n"
        "  \"created\": -5,\n  \"updated\": 1700000000\n}");
    // The text is compared after a full round through the reader, which covers both optional
    // states: repo_url is set and deploy_target is empty.
    EXPECT_EQ(json::to_pretty(read_text<shell::Project>(json::to_pretty(p))), json::to_pretty(p));
    // A list of projects is the single texts joined by commas inside brackets, with nothing added
    // around each one.
    EXPECT_EQ(json::to_compact(std::vector { p, p }), "[" + json::to_compact(p) + "," + json::to_compact(p) + "]");

    // The three keys without a default are enough. The unknown newer_key is dropped, so writing
    // this record back would lose it.
    auto minimal = read_text<shell::Project>(R"({"id":"p","name":"n","local_path":"/l","newer_key":{"a":1}})");
    EXPECT_EQ(json::to_compact(minimal),
        R"({"id":"p","name":"n","repo_url":null,"local_path":"/l","deploy_target":null,"setup_commands":[],"secret_names":[],"created":0,"updated":0})");

    // The length in a short array's message counts from zero up to the missing value. In ["p","n"]
    // the absent repo_url at index 2 is filled with its default, local_path at index 3 has none,
    // and so the message says 3 although two items were given. Null suits only the optional
    // fields: setup_commands and updated may be left out but not set to null.
    expect_errors<shell::Project>({
        { R"({"id":"p","name":"n"})", "missing field `local_path` at line 1 column 21", "missing field `local_path`" },
        { R"({"id":"p","name":"n","local_path":"/l","setup_commands":null})",
            "invalid type: null, expected a sequence at line 1 column 60", "invalid type: null, expected a sequence" },
        { R"({"id":"p","name":"n","local_path":"/l","repo_url":null,"deploy_target":null})", "<ok>", "<ok>" },
        { R"({"id":"p","name":"n","local_path":"/l","created":-1})", "<ok>", "<ok>" },
        { R"({"id":"p","name":"n","local_path":"/l","updated":null})",
            "invalid type: null, expected i64 at line 1 column 53", "invalid type: null, expected i64" },
        // The array may stop early; a short one names the position of the first required value it lacks.
        { R"(["p","n"])", "invalid length 3, expected struct Project with 9 elements at line 1 column 9",
            "invalid length 3, expected struct Project with 9 elements" },
        { R"(["p"])", "invalid length 1, expected struct Project with 9 elements at line 1 column 5",
            "invalid length 1, expected struct Project with 9 elements" },
        { R"(["p",1])", "invalid type: integer `1`, expected a string at line 1 column 6",
            "invalid type: integer `1`, expected a string" },
        { R"(["p","n",null,"/l"])", "<ok>", "<ok>" },
        { R"(["p","n",null,"/l",null,[],[],0,0,1])", "trailing characters at line 1 column 35",
            "invalid length 10, expected fewer elements in array" },
        { R"(true)", "invalid type: boolean `true`, expected struct Project at line 1 column 4",
            "invalid type: boolean `true`, expected struct Project" },
    });
}

TEST(FloorAndWhatsNewRecords, Forms)
{
    EXPECT_EQ(
        json::to_compact(shell::FloorCache { 1700000000, "1.4.0" }), R"({"last_check":1700000000,"floor":"1.4.0"})");
    // The braces stand, from the outside in, for the cache, its list of notes, one note and that
    // note's bullets.
    shell::Cache cache { { { "1.2.0", { "Faster", "Fixes" } } } };
    EXPECT_EQ(json::to_compact(cache), R"({"notes":[{"version":"1.2.0","bullets":["Faster","Fixes"]}]})");
    EXPECT_EQ(json::to_compact(shell::Cache {}), R"({"notes":[]})");
    // An empty optional inside a list is written as null and keeps its place, so the note after it
    // stays at index 1.
    EXPECT_EQ(json::to_compact(std::vector<std::optional<shell::Notes>> { std::nullopt, cache.notes[0] }),
        R"([null,{"version":"1.2.0","bullets":["Faster","Fixes"]}])");

    // Both fields are required. The array stops at index 1, where the floor belongs, and the
    // closing bracket at column 3 is the place reported.
    expect_errors<shell::FloorCache>({
        { R"({"last_check":1})", "missing field `floor` at line 1 column 16", "" },
        { R"([1])", "invalid length 1, expected struct FloorCache with 2 elements at line 1 column 3", "" },
    });
    // Errors in nested records carry the position of the inner text. The note ["1.0"] lacks its
    // bullets, and column 17 is the bracket that closes the note, not the list.
    expect_errors<shell::Cache>({
        { R"({"notes":null})", "invalid type: null, expected a sequence at line 1 column 13", "" },
        { R"({"notes":{}})", "invalid type: map, expected a sequence at line 1 column 11", "" },
        { R"([])", "invalid length 0, expected struct Cache with 1 element at line 1 column 2", "" },
        { R"({"notes":[["1.0"]]})", "invalid length 1, expected struct Notes with 2 elements at line 1 column 17", "" },
    });
}

TEST(ReviewBlockRecords, Forms)
{
    // The unknown repo key inside subject is skipped, so unknown keys are allowed at the inner
    // level too.
    auto doc = read_text<orchestration::Doc>(
        R"({"blocks":[{"finding_id":"f1","subject":{"head_sha":"abc","repo":"x"},"message":"Fix the leak"}]})");
    // This must stop the test on failure, because the next lines index the first block.
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(doc.blocks[0].subject.head_sha, "abc");
    EXPECT_EQ(doc.blocks[0].message, "Fix the leak");

    // One bad block makes the whole document fail to read: the first block in the first row is
    // complete, but the second lacks its message. The array form works at each level below the
    // document, so ["f1",["a"],"m"] is a block whose subject is ["a"]. An empty subject array is
    // reported against Subject at column 19, before the block's own length matters.
    expect_errors<orchestration::Doc>({
        { R"({"blocks":[{"finding_id":"f1","subject":{"head_sha":"a"},"message":"m"},{"finding_id":"f2","subject":{"head_sha":"b"}}]})",
            "missing field `message` at line 1 column 118", "" },
        { R"({"blocks":[["f1",["a"],"m"]]})", "<ok>", "" },
        { R"({"blocks":[["f1",["a"]]]})",
            "invalid length 2, expected struct Record with 3 elements at line 1 column 23", "" },
        { R"({"blocks":[["f1",[],"m"]]})",
            "invalid length 0, expected struct Subject with 1 element at line 1 column 19", "" },
        { R"([])", "invalid length 0, expected struct Doc with 1 element at line 1 column 2", "" },
        { R"({"blocks":["x"]})", "invalid type: string \"x\", expected struct Record at line 1 column 14", "" },
    });
}
