/*
 * Reads and marks hand-off records as real files in a temporary home folder and compares the
 * results as compact JSON text. A test places files of a chosen age with put(), then reads them
 * through view() or marks one through mark(), both of which call the library directly. run() takes
 * the longer way through the command dispatcher, where the shell finds the sessions folder through
 * the link that the fixture's constructor installs. Failures come back as text starting with
 * "error: ", so one string comparison covers both outcomes.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "json/json.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "worktrees/handoff_panel.h"
#include "worktrees/upper_links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace ostley;
using namespace ostley::worktrees;

namespace {

namespace fs = std::filesystem;

// What a read gives when there is nothing to show. The session is null too, even if the caller
// asked for a well-formed one, and there is no "explain" key.
constexpr std::string_view empty_view = R"({"handoff":null,"reviewed":null,"session":null})";

// Builds the smallest record that the reader accepts. `extra` goes in unchanged before the closing
// brace, so it must begin with a comma, as in `,"depth":"deep"`. The doubled braces are fmt's
// escape for single ones.
std::string handoff_record(std::string_view id, std::string_view extra = "")
{
    return fmt::format(R"({{"schema":"HandoffArtifact/1","redaction":"ok","handoff_id":"{}","sections":[{{"id":"s1","name":"Why"}}]{}}})", id, extra);
}

// Reads the bytes unchanged, so a marker can be compared exactly with the reply. A file that can't
// be opened reads as an empty string.
std::string read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), {} };
}

// The agent's sessions folder in a private home, with the hand-off folder of session "s-1".
class HandoffTest : public ::testing::Test {
protected:
    HandoffTest()
    {
        fs::create_directories(folder());
        auto links = std::make_shared<UpperLinks>();
        // The path is worked out when the link is called, through the captured fixture, so the
        // fixture has to outlive the use of this link.
        links->agent_sessions_dir = [this] { return std::optional<fs::path>(sessions()); };
        EXPECT_TRUE(shell.state().manage(links, "worktrees::UpperLinks"));
    }

    fs::path sessions() const { return m_home.path() / ".nestrel/agent/sessions"; }
    fs::path folder() const { return sessions() / "s-1.handoff"; }

    // Writes a file of the hand-off folder, `age` seconds old.
    void put(std::string const& name, std::string const& text, int age = 0) const
    {
        // The temporary stream is closed at the end of this statement. The time must be set after
        // that, since a later flush would put the current time back on the file.
        std::ofstream(folder() / name, std::ios::binary) << text;
        fs::last_write_time(folder() / name, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }

    std::string view(std::optional<std::string> session = "s-1")
    {
        return json::write_compact(read_handoff(sessions(), session));
    }

    std::string run(std::string_view name, json::Value args)
    {
        // The dispatcher takes its arguments as JSON text and replies with JSON text, which is
        // returned here without parsing, so tests also see the order of the keys.
        auto reply = commands::run_now(shell, name, json::write_compact(args));
        return reply ? *reply : "error: " + reply.error();
    }

    std::string mark(std::string_view session, std::string_view id, std::string_view via)
    {
        auto marked = mark_handoff_reviewed(sessions(), session, id, via);
        return marked ? json::write_compact(*marked) : "error: " + marked.error().message;
    }

    // Declared before the shell and so destroyed after it: the folder that the link points to
    // exists for as long as the shell does.
    TempFolder m_home;
    TableShell shell;
};

}

TEST(HandoffRules, IdsSessionsAndTheNewestFile)
{
    // An id is "ho-" and 1 to 64 hexadecimal digits in either case. The pairs around the limit are
    // 64 digits, accepted, and 65, refused; a trailing space or an upper-case prefix is refused as
    // well.
    struct IdCase {
        std::string id;
        bool ok;
    } const ids[] = {
        { "ho-1", true },
        { "ho-abcDEF09", true },
        { "ho-" + std::string(64, 'f'), true },
        { "ho-" + std::string(65, 'f'), false },
        { "ho-", false },
        { "ho-xyz", false },
        { "HO-1", false },
        { "ho-1 ", false },
    };
    for (auto const& c : ids)
        EXPECT_EQ(is_handoff_id(c.id), c.ok) << c.id;
    // 80 characters is the longest session name. Dots and slashes are refused, which matters
    // because the name becomes part of a folder name, as in "s-1.handoff".
    EXPECT_TRUE(is_handoff_session(std::string(80, 'a')));
    for (auto const& bad : { std::string(81, 'a'), std::string(""), std::string("a.b"), std::string("a/b"), std::string("..") })
        EXPECT_FALSE(is_handoff_session(bad)) << bad;

    using platform::EntryKind;
    // The last number of an entry is its time. The entries at 900 would win if they counted, but
    // each fails by its name or by not being a plain file. That leaves 100, 200 and 200, and the
    // tie goes to ho-3, which is both later in the list and greater by name.
    std::vector<platform::EntryStatus> entries {
        { "handoff-ho-1.json", EntryKind::File, 1, 100 },
        { "handoff-ho-2.json", EntryKind::File, 1, 200 },
        { "handoff-ho-3.json", EntryKind::File, 1, 200 },
        { "handoff-ho-xyz.json", EntryKind::File, 1, 900 },
        { "handoff-ho-4.json", EntryKind::Folder, 1, 900 },
        { "handoff-ho-5.json", EntryKind::Link, 1, 900 },
        { "handoff-.json", EntryKind::File, 1, 900 },
        { "handoff-ho-.json", EntryKind::File, 1, 900 },
        { "reviewed-ho-6.json", EntryKind::File, 1, 900 },
    };
    EXPECT_EQ(newest_handoff_file(entries), "handoff-ho-3.json");
    EXPECT_EQ(newest_handoff_file({}), std::nullopt);
}

TEST_F(HandoffTest, TheNewestValidHandoffWithItsRecords)
{
    // The folder exists but is still empty, which is not an error.
    EXPECT_EQ(view(), empty_view);
    put("handoff-ho-1.json", handoff_record("ho-1"), 20);
    put("handoff-ho-2.json", handoff_record("ho-2", R"(,"depth":"deep")"), 10);
    // This is the newest file and its content is valid, but "xyz" is not hexadecimal, so the name
    // rules it out. The folder made next is ruled out by its kind. Of the rest, ho-2 at 10 seconds
    // old beats ho-1 at 20.
    put("handoff-ho-xyz.json", handoff_record("ho-1"), 0);
    fs::create_directories(folder() / "handoff-ho-3.json");
    put("reviewed-ho-2.json", R"({"at":5,"handoff_id":"ho-2","state":"REVIEWED","via":"section_opened"})");
    put("explain-ho-2.json", R"({"plan":{"schema":"ExplanationPlan/1","detail":"guided"}})");
    // The keys come out sorted: "depth" was written last in the record but stands first here.
    EXPECT_EQ(view(),
        R"({"explain":{"plan":{"detail":"guided","schema":"ExplanationPlan/1"}},"handoff":{"depth":"deep","handoff_id":"ho-2",)"
        R"("redaction":"ok","schema":"HandoffArtifact/1","sections":[{"id":"s1","name":"Why"}]},)"
        R"("reviewed":{"at":5,"handoff_id":"ho-2","state":"REVIEWED","via":"section_opened"},"session":"s-1"})");

    // Records that do not count read as null.
    put("reviewed-ho-2.json", R"({"state":"reviewed"})");
    // The state must be in upper case and the plan's schema must match exactly. A bad side record
    // costs just its own field, and the hand-off is still shown.
    put("explain-ho-2.json", R"({"plan":{"schema":"ExplanationPlan/2"}})");
    EXPECT_EQ(view(), fmt::format(R"({{"explain":null,"handoff":{},"reviewed":null,"session":"s-1"}})",
                          json::write_compact(*json::parse(handoff_record("ho-2", R"(,"depth":"deep")")))));
}

TEST_F(HandoffTest, ItsRecordsAreFoundByTheIdTheHandoffCarries)
{
    // The file name and the id inside differ on purpose. Both ids have a marker, and the one for
    // the file name's id carries an extra field, so a lookup by the wrong id would show in the
    // result.
    put("handoff-ho-aa.json", handoff_record("ho-bb"));
    put("reviewed-ho-bb.json", R"({"state":"REVIEWED"})");
    put("reviewed-ho-aa.json", R"({"state":"REVIEWED","wrong":true})");
    auto shown = json::parse(view());
    ASSERT_TRUE(shown);
    EXPECT_EQ(json::write_compact(*shown->find("reviewed")), R"({"state":"REVIEWED"})");
}

TEST_F(HandoffTest, OnlyTheNewestCandidateIsRead)
{
    // An older, valid hand-off that must not be used as a fallback. If the reader went on to it
    // after rejecting the newer file, the view would show ho-1 instead of being empty.
    put("handoff-ho-1.json", handoff_record("ho-1"), 30);
    // The padding is the wanted size less the size of the record with an empty pad, so the "too
    // big" text is exactly 524,289 bytes, one over the limit of 524,288. The last case holds the
    // byte 0xff, which can't occur in UTF-8.
    struct Case {
        std::string name;
        std::string text;
    } const newer[] = {
        { "too big", handoff_record("ho-2", fmt::format(R"(,"pad":"{}")", std::string(524'289 - handoff_record("ho-2", R"(,"pad":"")").size(), 'x'))) },
        { "other schema", R"({"schema":"HandoffArtifact/2","redaction":"ok","handoff_id":"ho-2"})" },
        { "not redacted", R"({"schema":"HandoffArtifact/1","redaction":"pending","handoff_id":"ho-2"})" },
        { "bad id", R"({"schema":"HandoffArtifact/1","redaction":"ok","handoff_id":"ho-zz"})" },
        { "no id", R"({"schema":"HandoffArtifact/1","redaction":"ok"})" },
        { "not JSON", "{\"schema\":" },
        { "not UTF-8", "{\"schema\":\"\xff\"}" },
    };
    for (auto const& c : newer) {
        put("handoff-ho-2.json", c.text, 0);
        EXPECT_EQ(view(), empty_view) << c.name;
    }
    // At the limit it is read.
    put("handoff-ho-2.json", handoff_record("ho-2", fmt::format(R"(,"pad":"{}")", std::string(524'288 - handoff_record("ho-2", R"(,"pad":"")").size(), 'x'))), 0);
    EXPECT_NE(view(), empty_view);
}

TEST_F(HandoffTest, LinksAndBadSessionsGiveTheEmptyView)
{
    put("handoff-ho-1.json", handoff_record("ho-1"));
    // Shows that the hand-off is readable, so the empty views below come from the session names
    // and not from the folder.
    EXPECT_NE(view(), empty_view);
    for (auto const& session : { std::optional<std::string>(), std::optional<std::string>(std::string(81, 's')),
             std::optional<std::string>("s.1"), std::optional<std::string>("../s-1"), std::optional<std::string>("") })
        EXPECT_EQ(view(session), empty_view);

    // The link leads to the real folder and "linked" is a well-formed name, so following it would
    // show ho-1. Marking through it fails with the same words as for a folder that does not exist.
    fs::create_symlink(folder(), sessions() / "linked.handoff");
    EXPECT_EQ(view("linked"), empty_view);
    EXPECT_EQ(mark("linked", "ho-1", "section_opened"), "error: no handoff for this task");

    TempFolder outside;
    std::ofstream(outside.path() / "h.json") << handoff_record("ho-9");
    fs::create_symlink(outside.path() / "h.json", folder() / "handoff-ho-9.json");
    // A linked file is passed over as a candidate, unlike a plain file with bad content, which
    // makes the view empty. So ho-1 is still found.
    EXPECT_EQ(json::parse(view())->find("handoff")->find("handoff_id")->as_string(), "ho-1");
    // With no sessions folder known at all, the result is the same empty view.
    EXPECT_EQ(read_handoff(std::nullopt, "s-1"), *json::parse(empty_view));
}

TEST_F(HandoffTest, MarkingWritesTheMarkerAndReplacesIt)
{
    put("handoff-ho-1.json", handoff_record("ho-1"));
    put("handoff-ho-2.json", handoff_record("ho-2"));
    // The cases follow the order of the checks: first the form of the session, id and `via`, then
    // the session's folder, then the hand-off itself. `via` must match exactly, so a trailing
    // space is refused.
    struct Refusal {
        std::string session, id, via, error;
    } const refusals[] = {
        { std::string(81, 's'), "ho-1", "section_opened", "invalid review record" },
        { "s/1", "ho-1", "section_opened", "invalid review record" },
        { "s-1", "ho-../x", "section_opened", "invalid review record" },
        { "s-1", "ho-1", "section_opened ", "invalid review record" },
        { "s-1", "ho-1", "clicked", "invalid review record" },
        { "s-2", "ho-1", "section_opened", "no handoff for this task" },
        { "s-1", "ho-3", "question_asked", "no such handoff" },
    };
    for (auto const& c : refusals)
        EXPECT_EQ(mark(c.session, c.id, c.via), "error: " + c.error) << c.session << " " << c.id << " " << c.via;
    // A refused mark leaves no marker behind.
    EXPECT_FALSE(fs::exists(folder() / "reviewed-ho-3.json"));

    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto first = run("task_handoff_reviewed", json::Value(json::Object { { "session", "s-1" }, { "handoffId", "ho-1" }, { "via", "section_opened" } }));
    auto marker = json::parse(first);
    ASSERT_TRUE(marker) << first;
    // The bound is in milliseconds since the epoch, so a marker that counted seconds would fail
    // here.
    EXPECT_GE(marker->find("at")->as_u64(), std::uint64_t(before));
    // The time can't be known beforehand, so it is taken from the reply, and the rest of the text
    // is compared exactly.
    EXPECT_EQ(first, fmt::format(R"({{"at":{},"handoff_id":"ho-1","state":"REVIEWED","via":"section_opened"}})", marker->find("at")->as_u64()));
    EXPECT_EQ(read_file(folder() / "reviewed-ho-1.json"), first);

    // Lets the millisecond clock move on. Two marks within the same millisecond would carry equal
    // times, and the strict comparison below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = mark("s-1", "ho-1", "question_asked");
    EXPECT_EQ(read_file(folder() / "reviewed-ho-1.json"), second);
    EXPECT_GT(json::parse(second)->find("at")->as_u64(), marker->find("at")->as_u64());
    EXPECT_NE(second.find(R"("via":"question_asked")"), std::string::npos);

    // A longer old record is cut to the new one.
    put("reviewed-ho-2.json", std::string(1000, ' '));
    EXPECT_EQ(read_file(folder() / "reviewed-ho-2.json"), mark("s-1", "ho-2", "section_opened"));
}

TEST_F(HandoffTest, MarkingNeverWritesThroughALink)
{
    put("handoff-ho-1.json", handoff_record("ho-1"));
    TempFolder outside;
    std::ofstream(outside.path() / "target") << "keep";
    fs::create_symlink(outside.path() / "target", folder() / "reviewed-ho-1.json");
    // Opening the marker for writing through the link would overwrite "keep" in a file outside the
    // folder. A folder under the marker's name is refused with the same words.
    EXPECT_EQ(mark("s-1", "ho-1", "section_opened"), "error: refusing a non-file record");
    EXPECT_EQ(read_file(outside.path() / "target"), "keep");
    fs::remove(folder() / "reviewed-ho-1.json");
    fs::create_directories(folder() / "reviewed-ho-1.json");
    EXPECT_EQ(mark("s-1", "ho-1", "section_opened"), "error: refusing a non-file record");

    fs::create_symlink(outside.path() / "target", folder() / "handoff-ho-2.json");
    // A linked hand-off counts as absent for marking too, so no marker is written for it.
    EXPECT_EQ(mark("s-1", "ho-2", "section_opened"), "error: no such handoff");
}

TEST_F(HandoffTest, TheCommandsReadTheAgentsSessionsFolder)
{
    put("handoff-ho-1.json", handoff_record("ho-1"));
    EXPECT_EQ(run("task_handoff", json::Value(json::Object { { "cwd", "/anything" }, { "session", "s-1" } })), view());
    // A null session is a valid argument and gives the empty view, while leaving out `cwd`, as
    // below, is an error. The value of `cwd` does not choose the folder: "/anything" finds the
    // same hand-off.
    EXPECT_EQ(run("task_handoff", json::Value(json::Object { { "cwd", "/anything" }, { "session", nullptr } })), empty_view);
    EXPECT_TRUE(run("task_handoff", json::Value(json::Object { { "session", "s-1" } })).starts_with("error: invalid args `cwd`"));

    // The application's own wiring: the folder under the home folder.
    ScopedEnv home("HOME", m_home.path().string());
    // This shell gets no link from the test. Its reply can equal view() just when its own set-up
    // leads to the sessions folder under HOME, which points at the temporary home until the test
    // ends.
    AppShell app;
    auto reply = commands::run_now(app, "task_handoff", R"({"cwd":"/x","session":"s-1"})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, view());
}
