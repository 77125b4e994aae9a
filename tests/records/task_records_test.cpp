/*
 * Tests the JSON of the task table: the exact text that entries and manifests are written as, what
 * reading them accepts or refuses, and how a table file is loaded and saved. The reading tests
 * append their own fields to one fixed identity text, so the columns they expect depend on its
 * length. One filled entry serves both the writer test and the save test, which compare it with
 * the same golden file. The file tests work in temporary folders and follow a table from saving to
 * loading, or from a failed load to the next save.
 */
#include "support/temp_folder.h"
#include "read_errors.h"
#include "tasks/task_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ostley;
using namespace ostley::tasks;
using ostley::records_test::text_error;

namespace {

// This text is 143 characters long. After the opening brace and with the comma behind it, whatever
// a test appends starts at column 146. A change of any value here shifts the columns in the
// messages below.
constexpr std::string_view identity
    = R"("task_id":"t1","prompt":"fix it","cwd":"/p","workspace":"/p/.nestrel/worktrees/t1","branch":"nestrel/t1","isolation":"worktree","perm":"manual")";

// The doubled braces are literal braces for fmt, and the single pairs take the identity and the
// rest. The rest must not be empty, or the object would end in a comma.
std::string entry_text(std::string_view rest)
{
    return fmt::format("{{{},{}}}", identity, rest);
}

// Opened as binary so that line endings are compared as they are stored. If the file cannot be
// opened the result is empty and the comparison fails.
std::string golden(std::string_view name)
{
    std::ifstream in(std::filesystem::path(OSTLEY_TESTS_DIR) / "records" / "golden" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each part of an entry a value that differs from its default, so a field left out by the
// writer changes the text. The result must stay in step with tasks_full.json.
Entry full_entry()
{
    Entry e;
    // The prompt holds quotes and a line break to make the writer escape them.
    e.live = { "t1", "fix \"it\"\n", "/p", "/p/.nestrel/worktrees/t1", "nestrel/t1", "worktree", "auto" };
    e.pid = 4242;
    e.pid_start_time = "133";
    e.revision = 7;
    e.status = TaskStatus::Paused;
    // A window's position may be negative, so x has to be written and read as a signed number.
    e.window = shell::WindowDesc { "task-t1", -20, 40, 800, 600 };
    e.provenance.touched = { "src/a.cpp", "b.txt" };
    e.provenance.session = "s-1";
    // Set on purpose although it is never written: the round trip below checks that it comes back
    // empty.
    e.provenance.pending_writes = { { "call-1", "c.txt" } };
    e.stop_cause = TaskStopCause::User;
    e.prov_cached = true;
    e.started_at = 1700000000;
    e.pause = Pause { PauseCause::Network, 1700000100 };
    e.pausing = true;
    e.incomplete = { "Editing c.txt" };
    return e;
}


std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(std::filesystem::path const& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}

TEST(TaskRecords, EmptyRegistryIsTheFourLineDocument)
{
    // The version is 1 without being set. Even in the pretty form an empty list stays on one line
    // as [].
    EXPECT_EQ(json::to_pretty(Manifest {}), "{\n  \"version\": 1,\n  \"tasks\": []\n}");
    EXPECT_EQ(json::to_compact(Manifest {}), R"({"version":1,"tasks":[]})");
}

TEST(TaskRecords, EntryLeavesOutWhatIsAbsentFalseOrEmpty)
{
    Entry e;
    e.live = { "t1", "fix it", "/p", "/p/.nestrel/worktrees/t1", "nestrel/t1", "worktree", "manual" };
    // Absent values are treated in two ways. The pid, its start time and the window are written as
    // null, and touched, session and prov_cached are written even when empty or false. The five
    // keys checked below are left out altogether.
    EXPECT_EQ(json::to_compact(e),
        entry_text(
            R"("pid":null,"pid_start_time":null,"revision":0,"status":"running","window":null,"touched":[],"session":"","prov_cached":false)"));
    auto pretty = json::to_pretty(e);
    // The search covers the whole text, values included, so the entry above must not have any of
    // these words in its prompt or paths.
    for (auto key : { "stop_cause", "started_at", "pause", "pausing", "incomplete" })
        EXPECT_EQ(pretty.find(key), std::string::npos) << key;
    EXPECT_NE(pretty.find("\n  \"window\": null,\n"), std::string::npos);
}

TEST(TaskRecords, FullEntryWritesEveryFieldInOrder)
{
    auto e = full_entry();
    // The optional keys have fixed places among the others: stop_cause comes between session and
    // prov_cached, and started_at, pause, pausing and incomplete follow at the end.
    EXPECT_EQ(json::to_compact(e),
        R"({"task_id":"t1","prompt":"fix \"it\"\n","cwd":"/p","workspace":"/p/.nestrel/worktrees/t1","branch":"nestrel/t1","isolation":"worktree","perm":"auto",)"
        R"("pid":4242,"pid_start_time":"133","revision":7,"status":"paused","window":{"label":"task-t1","x":-20,"y":40,"width":800,"height":600},)"
        R"("touched":["src/a.cpp","b.txt"],"session":"s-1","stop_cause":"user","prov_cached":true,"started_at":1700000000,)"
        R"("pause":{"cause":"network","at":1700000100},"pausing":true,"incomplete":["Editing c.txt"]})");
    EXPECT_EQ(json::to_pretty(Manifest { 1, { e } }), golden("tasks_full.json"));

    // Written, read back and written again gives the same bytes; the in-memory pending writes are not kept.
    auto back = json::from_text<Manifest>(golden("tasks_full.json"));
    // Must hold before the result is used, since the next lines read through it. The reader's
    // message is printed on failure.
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(json::to_pretty(*back), golden("tasks_full.json"));
    EXPECT_TRUE(back->tasks.at(0).provenance.pending_writes.empty());
}

TEST(TaskRecords, EntryReading)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Has all that the entry itself requires but nothing of the identity, so the first identity
    // field, task_id, is the one reported.
    auto const no_identity = std::string(R"({"revision":1,"status":"done","touched":[],"session":""})");
    // A missing field is reported at the brace that closes the entry. With only "status":"done"
    // appended, 15 characters from column 146 end at 160 and the brace is at 161. A repeated key
    // is reported at the end of its name, here 171. Null is fine for the optional fields but not
    // for pausing, incomplete or touched, which may only be left out. An entry cannot be read from
    // an array, although its pause and window can.
    Case const cases[] = {
        { entry_text(R"("revision":1,"status":"done")"), "<ok>" },
        { entry_text(R"("status":"done")"), "missing field `revision` at line 1 column 161" },
        { R"({"prompt":"p","cwd":"c","workspace":"w","branch":"b","isolation":"i","perm":"p","revision":1,"status":"done"})",
            "missing field `task_id` at line 1 column 109" },
        // The entry's own fields are settled before its identity.
        { R"({"prompt":"p","status":"done"})", "missing field `revision` at line 1 column 30" },
        { R"({"revision":1})", "missing field `status` at line 1 column 14" },
        { no_identity, "missing field `task_id` at line 1 column 56" },
        { entry_text(
              R"("revision":1,"status":"done","stop_cause":null,"pause":null,"pid":null,"window":null,"started_at":null)"),
            "<ok>" },
        { entry_text(R"("revision":1,"status":"done","pausing":null)"),
            "invalid type: null, expected a boolean at line 1 column 188" },
        { entry_text(R"("revision":1,"status":"done","incomplete":null)"),
            "invalid type: null, expected a sequence at line 1 column 191" },
        { entry_text(R"("revision":1,"status":"done","touched":null)"),
            "invalid type: null, expected a sequence at line 1 column 189" },
        { entry_text(R"("revision":1,"status":"done","touched":["a",1])"),
            "invalid type: integer `1`, expected a string at line 1 column 192" },
        { entry_text(R"("revision":1,"pid":2,"pid":3,"status":"done")"), "duplicate field `pid` at line 1 column 171" },
        { entry_text(R"("revision":1,"status":"Paused")"),
            "unknown variant `Paused`, expected one of `running`, `needs_you`, `waiting`, `done`, `failed`, `stopped`, "
            "`paused`, `merged`, `discarded` at line 1 column 175" },
        { entry_text(R"("revision":1,"status":"paused","pause":["sleep"])"),
            "invalid length 1, expected struct Pause with 2 elements at line 1 column 193" },
        { entry_text(R"("revision":1,"status":"done","window":["task-t1",1,2,3])"),
            "invalid length 4, expected struct WindowDesc with 5 elements at line 1 column 200" },
        { entry_text(R"("revision":-1,"status":"done")"),
            "invalid value: integer `-1`, expected u64 at line 1 column 158" },
        { R"(["t1","p"])", "invalid type: sequence, expected struct Entry at line 1 column 10" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_error<Entry>(c.text), c.error) << c.text;
}

TEST(TaskRecords, EntryDefaultsWhenReading)
{
    // The pause and the window are given as arrays, so their values are matched by position: 9 is
    // the pause's time and the last 4 is the window's height.
    auto e = json::from_text<Entry>(entry_text(
        R"("revision":3,"status":"paused","pause":["sleep",9],"window":["task-t1",1,2,3,4],"extra":{"deep":[1]})"));
    ASSERT_TRUE(e) << e.error().message;
    // These fields are missing from the text and must get their empty or false defaults without an
    // error.
    EXPECT_TRUE(e->provenance.touched.empty());
    EXPECT_EQ(e->provenance.session, "");
    EXPECT_FALSE(e->prov_cached);
    EXPECT_FALSE(e->pausing);
    EXPECT_FALSE(e->pid);
    EXPECT_EQ(e->pause->cause, PauseCause::Sleep);
    EXPECT_EQ(e->window->height, 4u);
    // Unknown keys are skipped when reading and are gone once the entry is written again.
    EXPECT_EQ(json::to_compact(*e).find("extra"), std::string::npos);
}

TEST(TaskRecords, ManifestReading)
{
    // This entry is 174 characters long and the one without a status is 158. The manifest's text
    // before the list's first entry takes 22 columns, so the good entry ends at 196, the comma is
    // at 197 and the second entry closes at 355, the column expected below.
    auto const good = entry_text(R"("revision":1,"status":"done")");
    auto const no_status = entry_text(R"("revision":1)");
    struct Case {
        std::string text;
        std::string error;
    };
    // A single bad entry makes the whole manifest fail, even with a good one before it. An array
    // in place of an entry is reported where that array closes, column 28. The manifest itself may
    // be an array, and its unknown keys are skipped.
    Case const cases[] = {
        { "[1,[]]", "<ok>" },
        { R"({"tasks":[],"version":1,"other":true})", "<ok>" },
        { R"({"version":1,"tasks":null})", "invalid type: null, expected a sequence at line 1 column 25" },
        { R"({"version":1,"tasks":{}})", "invalid type: map, expected a sequence at line 1 column 23" },
        { R"({"version":1,"tasks":[["t1"]]})", "invalid type: sequence, expected struct Entry at line 1 column 28" },
        { fmt::format(R"({{"version":1,"tasks":[{},{}]}})", good, no_status),
            "missing field `status` at line 1 column 355" },
        { R"({"version":1})", "missing field `tasks` at line 1 column 13" },
        { "[1]", "invalid length 1, expected struct Manifest with 2 elements at line 1 column 3" },
        { R"("tasks")", "invalid type: string \"tasks\", expected struct Manifest at line 1 column 7" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(text_error<Manifest>(c.text), c.error) << c.text;
}

TEST(TaskRecords, LiveTaskItemKeepsTouchedAndLeavesOutStartTime)
{
    LiveTaskItem item;
    item.live = { "t1", "p", "/p", "/p", "main", "shared", "auto" };
    item.next_seq = 12;
    // An empty touched list is written, but an absent started_at is left out. A restored task
    // differs here, as it writes that key with null.
    EXPECT_EQ(json::to_compact(item),
        R"({"task_id":"t1","prompt":"p","cwd":"/p","workspace":"/p","branch":"main","isolation":"shared","perm":"auto","next_seq":12,"touched":[]})");
    item.started_at = 5;
    item.touched = { "a" };
    // Once set, started_at comes last, after touched.
    EXPECT_EQ(json::to_compact(std::vector { item }),
        R"([{"task_id":"t1","prompt":"p","cwd":"/p","workspace":"/p","branch":"main","isolation":"shared","perm":"auto","next_seq":12,"touched":["a"],"started_at":5}])");
}

TEST(TaskRecords, AgentPauseCause)
{
    struct Case {
        std::string line;
        std::optional<PauseCause> cause;
    };
    // Only a string that matches a cause exactly gives a result. A capital letter, a number, an
    // object around the word or a missing key yields no cause and no error, so a strange line from
    // the agent does not count as a known pause.
    Case const cases[] = {
        { R"({"type":"paused","cause":"sleep"})", PauseCause::Sleep },
        { R"({"type":"paused","cause":"interrupted"})", PauseCause::Interrupted },
        { R"({"type":"paused","cause":"Sleep"})", std::nullopt },
        { R"({"type":"paused","cause":3})", std::nullopt },
        { R"({"type":"paused","cause":{"sleep":null}})", std::nullopt },
        { R"({"type":"paused"})", std::nullopt },
    };
    // The parsed line is used without a check, so each row has to be valid JSON even where its
    // cause is not.
    for (auto const& c : cases)
        EXPECT_EQ(agent_pause_cause(*json::parse(c.line)), c.cause) << c.line;
}

TEST(TaskRecords, StatusSplit)
{
    // A waiting task can still go on, while done and discarded are end states.
    EXPECT_FALSE(is_final(TaskStatus::Waiting));
    EXPECT_TRUE(is_final(TaskStatus::Done));
    EXPECT_TRUE(is_final(TaskStatus::Discarded));
}

TEST(TaskTableFile, SavedTasksReadBack)
{
    TempFolder folder;
    // The "ostley" folder is not there yet, so saving must create it before it writes the file.
    auto path = folder.path() / "ostley" / "tasks.json";
    ASSERT_TRUE(save_manifest(path, Manifest { 1, { full_entry() } }));
    // The saved bytes equal the pretty form of the manifest, with nothing added, such as a line
    // break at the end.
    EXPECT_EQ(read_file(path), golden("tasks_full.json"));
    // The second argument is the time that names a file moved aside, and it plays no part when the
    // file reads.
    auto back = load_manifest(path, 100);
    ASSERT_EQ(back.tasks.size(), 1u);
    EXPECT_EQ(back.tasks[0].live.task_id, "t1");
}

TEST(TaskTableFile, MissingFileHoldsNoTasks)
{
    TempFolder folder;
    EXPECT_TRUE(load_manifest(folder.path() / "tasks.json", 100).tasks.empty());
    // Loading must leave no trace when there is no file: it neither creates an empty table nor a
    // ".bad-" copy.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// A file that does not read is moved aside, so the save that follows the start-up pass loses nothing.
TEST(TaskTableFile, UnreadableFileIsMovedAsideBeforeTheNextSave)
{
    auto const valid_entry = entry_text(R"("revision":1,"status":"done")");
    // Three ways not to read: JSON that breaks off, a version other than 1 around a valid entry,
    // and one entry without its status next to a valid one. The last two show that the good
    // entries are not picked out, so the whole file must be kept.
    std::string const texts[] = {
        "{\"version\":1,\"tasks\":[",
        fmt::format(R"({{"version":2,"tasks":[{}]}})", valid_entry),
        fmt::format(R"({{"version":1,"tasks":[{},{}]}})", valid_entry, entry_text(R"("revision":1)")),
    };
    for (auto const& text : texts) {
        // A new folder for each text, since all three use the same file name and the same time and
        // would otherwise meet the earlier moved file.
        TempFolder folder;
        auto path = folder.path() / "tasks.json";
        write_file(path, text);
        EXPECT_TRUE(load_manifest(path, 1700000000).tasks.empty()) << text;
        // The old name must be free after loading, and the bytes must be found unchanged under the
        // name that ends in the given time.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(read_file(folder.path() / "tasks.json.bad-1700000000"), text);
        // Saving an empty table is the step that would destroy the tasks if the unreadable file
        // were still in place. The moved file is read again afterwards to show that the save did
        // not touch it.
        ASSERT_TRUE(save_manifest(path, Manifest {}));
        EXPECT_EQ(read_file(folder.path() / "tasks.json.bad-1700000000"), text);
    }
}
