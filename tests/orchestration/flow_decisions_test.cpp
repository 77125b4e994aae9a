/*
 * Exercises the readers of flow folders, session records and run logs against trees built in
 * temporary folders. The flow tests cover listing and reading under .nestrel/flows, then the
 * session tests cover how one source is chosen by id or by latest time. The orchestration tests
 * follow decisions from a session record or flow log, merged with the run log, through filtering
 * and sorting to the capped list. Size limits and symlinks are tested at each of these stages,
 * because these files are read from a project folder.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "files.h"
#include "orchestration/flow_files.h"
#include "orchestration/orch_decisions.h"
#include "orchestration/session_decisions.h"
#include "support/temp_folder.h"
#include "json/writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::orchestration;
namespace fs = std::filesystem;

namespace {

// The smallest entry the session tests need. It lacks the run, subject and plan of a split
// decision, so it suits session_decisions, which returns entries without demanding those members.
std::string flow_line(std::string const& id, long at)
{
    return fmt::format(R"({{"kind":"framework","domain":"orchestration","id":"{}","at":{}}})", id, at);
}

// A split decision line that passes the normaliser.
std::string split_line(std::string const& id, std::string const& run, std::string const& at)
{
    // The time is pasted in as raw JSON, so a caller passes 30 for a number or a quoted word for a
    // string. The run is also written as the subject's id, because a split decision whose two ids
    // differ is refused.
    return fmt::format(
        R"({{"kind":"framework","domain":"orchestration","id":"{}","run":"{}","at":{},"subject":{{"type":"split","id":"{}"}},"decision":"sequential","reason_codes":[],"evidence_ids":[],"confidence":"high","by":"framework","via":"auto","orchestration":{{"lanes":1,"mode":"sequential","waves":[],"decision_ref":{{"plan_digest":null,"base_sha":null,"item_ids":[],"slots":{{"pool":1,"free":1}},"provenance":{{"par_auto":{{"on":false,"source":"default"}},"light":false,"max_parallel":null}}}}}}}})",
        id, run, at, run);
}

std::string budget_line(std::string const& id, std::string const& run, std::string const& at)
{
    // A budget_stop is accepted with this pair of "framework" and "step_boundary"; the budgets
    // themselves may be left out. As in split_line, the time is raw JSON, which lets a test pass
    // -5.
    return fmt::format(
        R"({{"kind":"framework","domain":"orchestration","id":"{}","run":"{}","at":{},"decision":"budget_stop","by":"framework","via":"step_boundary","subject":{{"type":"run","id":"{}"}},"reason_codes":[]}})",
        id, run, at, run);
}

// Expects an array whose entries all have a string id; the lookup is dereferenced without a check,
// so use it on lists already known to be well formed.
std::vector<std::string> ids_of(json::Value const& list)
{
    std::vector<std::string> ids;
    for (auto const& entry : list.as_array())
        ids.emplace_back(entry.find("id")->as_string());
    return ids;
}

}

TEST(FlowFiles, ListsTheNewestFlows)
{
    TempFolder project;
    auto cwd = project.path().string();
    // A project without a flows folder gives an empty listing and nulls, not an error.
    auto listing = flow_events_read(cwd, std::nullopt).value();
    EXPECT_EQ(json::to_compact(listing), R"({"ids":[],"events":null,"plan_progress":null,"decisions":null})");

    auto flows = project.path() / ".nestrel/flows";
    // Folder f-59 gets the time of f-58, which makes one tie at the top. Newest come first and a
    // tie is ordered by name, so the list starts f-58, f-59, f-57. Those two and the 48 from f-57
    // down to f-10 fill the limit of 50.
    for (int i = 0; i < 60; ++i) {
        fs::create_directories(flows / fmt::format("f-{:02}", i));
        set_mtime(flows / fmt::format("f-{:02}", i), i == 59 ? 58 : i);
    }
    // The entries from here on must not be listed: a plain file, a hidden folder, a name with two
    // dots and a link to a folder. The file and "a..b" keep their creation time and ".hidden" gets
    // 1000, all later than the numbered flows, so each would push in at the front if it were
    // counted.
    write_file(flows / "file-flow", "");
    fs::create_directories(flows / ".hidden");
    fs::create_directories(flows / "a..b");
    set_mtime(flows / ".hidden", 1000);
    fs::create_directory_symlink(flows / "f-00", flows / "linked");
    auto ids = flow_events_read(cwd, std::nullopt).value().ids;
    ASSERT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids[0], "f-58");
    EXPECT_EQ(ids[1], "f-59");
    EXPECT_EQ(ids[2], "f-57");
    EXPECT_EQ(ids.back(), "f-10");
}

TEST(FlowFiles, ReadsOneFlow)
{
    TempFolder project;
    auto cwd = project.path().string();
    auto flow = project.path() / ".nestrel/flows/F.1";
    EXPECT_EQ(flow_events_read(cwd, "F.1").error().message, fmt::format("no flow F.1 in {}", cwd));
    // A decision log alone does not make a flow; the folder is reported as missing until
    // events.jsonl exists.
    write_file(flow / "decisions.jsonl", "{}\n");
    EXPECT_EQ(flow_events_read(cwd, "F.1").error().message, fmt::format("no flow F.1 in {}", cwd));
    // The last event is cut off on purpose. The file's text is handed over as it stands, so a
    // half-written line neither fails the read nor gets trimmed.
    write_file(flow / "events.jsonl", "{\"type\":\"start\"}\n{\"type\":");
    auto files = flow_events_read(cwd, "F.1").value();
    EXPECT_EQ(json::to_compact(files),
        R"({"ids":["F.1"],"events":"{\"type\":\"start\"}\n{\"type\":","plan_progress":null,"decisions":"{}\n"})");

    TempFolder elsewhere;
    write_file(elsewhere.path() / "p.json", "{}");
    // A linked plan-progress.json fails the whole read instead of becoming null, and the error
    // names the path relative to the project.
    fs::create_symlink(elsewhere.path() / "p.json", flow / "plan-progress.json");
    EXPECT_EQ(flow_events_read(cwd, "F.1").error().message, ".nestrel/flows/F.1/plan-progress.json: symlink");

    // These ids are refused by their form before any folder is looked for, hence a different
    // message from "no flow". The empty id is among them, so it does not stand for a listing.
    for (auto const* bad : { "a/b", "..", ".x", "" })
        EXPECT_EQ(flow_events_read(cwd, std::string(bad)).error().message, fmt::format("invalid flow id: {}", bad));

    // The flows folder itself may not be a link either, and this holds for a plain listing too.
    TempFolder linked;
    fs::create_directories(linked.path() / ".nestrel");
    fs::create_directory_symlink(elsewhere.path(), linked.path() / ".nestrel/flows");
    EXPECT_EQ(flow_events_read(linked.path().string(), std::nullopt).error().message, ".nestrel/flows: symlink");
}

TEST(FlowFiles, AnswersThroughTheDispatcher)
{
    TempFolder project;
    AppShell shell;
    // The command's argument is spelt flowId, and a null there asks for the listing, as
    // std::nullopt does in the direct call.
    EXPECT_EQ(commands::run_now(
                  shell, "flow_events_read", fmt::format(R"({{"cwd":"{}","flowId":null}})", project.path().string()))
                  .value(),
        R"({"ids":[],"events":null,"plan_progress":null,"decisions":null})");
}

namespace {

// A project and a separate sessions folder, both empty at first. Tests add records and logs, then
// ask by id or for the latest; each call passes the sessions folder explicitly, so the user's own
// sessions are not read.
struct SessionsFixture {
    TempFolder project;
    TempFolder sessions;
    std::string cwd() const { return project.path().string(); }
    void session(std::string const& id, std::string const& record) const
    {
        write_file(sessions.path() / (id + ".json"), record);
    }
    void flow_log(std::string const& flow, std::string const& text) const
    {
        write_file(project.path() / ".nestrel/flows" / flow / "decisions.jsonl", text);
    }
    SessionDecisions latest() const { return session_decisions(cwd(), std::nullopt, sessions.path()); }
    SessionDecisions by_id(std::string const& id) const { return session_decisions(cwd(), id, sessions.path()); }
};

}

TEST(SessionDecisions, ChoosesByIdOrByPrefix)
{
    SessionsFixture f;
    EXPECT_EQ(json::to_compact(f.latest()), R"({"entries":[],"session":null})");
    f.flow_log("f-a", flow_line("x", 1) + "\n");
    f.flow_log("f-ab", flow_line("y", 2) + "\n");
    // An exact name wins even though "f-a" is also a prefix of "f-ab".
    EXPECT_EQ(f.by_id("f-a").session, "f-a");
    // Both flows start with "f-", and an ambiguous prefix chooses nothing.
    EXPECT_FALSE(f.by_id("f-").session);
    fs::remove_all(f.project.path() / ".nestrel/flows/f-ab");
    // With f-ab gone, "f-ab" is a prefix of f-abc alone, so the prefix now decides.
    f.flow_log("f-abc", flow_line("z", 3) + "\n");
    EXPECT_EQ(f.by_id("f-ab").session, "f-abc");
    for (auto const& bad : { std::string(81, 'a'), std::string("f.a"), std::string("f/a"), std::string("f a") })
        EXPECT_FALSE(f.by_id(bad).session) << bad;
    // The record names no folder, yet asking by its id finds it. The entry comes back with its
    // members in key order, so b, a is written as a, b.
    f.session("s1", R"({"frameworkDecisions":[{"id":"d","b":1,"a":2}],"updatedAt":5})");
    auto chosen = f.by_id("s1");
    EXPECT_EQ(json::to_compact(chosen), R"({"entries":[{"a":2,"b":1,"id":"d"}],"session":"s1"})");
}

TEST(SessionDecisions, TheLatestCandidateWins)
{
    SessionsFixture f;
    auto cwd = f.cwd();
    f.session("s1", fmt::format(R"({{"cwd":"{}","updatedAt":100,"frameworkDecisions":[{{"id":"s"}}]}})", cwd));
    // This record is the newest at 900 but belongs to another folder, so the latest for this
    // project is still s1.
    f.session("other", R"({"cwd":"/elsewhere","updatedAt":900,"frameworkDecisions":[{"id":"o"}]})");
    EXPECT_EQ(f.latest().session, "s1");
    // A flow is dated by the highest time in its log, here 100 from the middle line. Dated by its
    // last line, 7, it would lose to s1 instead of tying with it.
    f.flow_log("f-x", flow_line("a", 5) + "\n" + flow_line("b", 100) + "\n" + flow_line("c", 7) + "\n");
    EXPECT_EQ(f.latest().session, "f-x"); // a tie goes to the flow
    // The folder may also be given as "project". At 101 the session beats the flow's 100 although
    // its list is empty, and its "decisions" member is not used to fill the gap.
    f.session("s2", fmt::format(R"({{"project":"{}","updatedAt":101,"frameworkDecisions":[],"decisions":[1]}})", cwd));
    auto chosen = f.latest();
    EXPECT_EQ(chosen.session, "s2");
    EXPECT_TRUE(chosen.entries.empty());

    // A log whose lines are all arrays or blank gives the flow no summary.
    f.flow_log("f-y", "[1]\n\n[2]\n");
    EXPECT_FALSE(f.by_id("f-y").session);
}

TEST(SessionDecisions, LogsAreReadWithinTheirBounds)
{
    SessionsFixture f;
    std::string lines;
    // 500 lines more than the limit: the log is still read, and the result is cut to 2000 entries.
    for (int i = 0; i < 2500; ++i)
        lines += flow_line(fmt::format("d{}", i), i) + "\n";
    f.flow_log("f-long", lines);
    EXPECT_EQ(f.by_id("f-long").entries.size(), 2000u);

    // Two braces, 1,999,997 spaces and a newline make exactly 2,000,000 bytes, the largest log
    // that is read. One more byte and the flow is not found at all, rather than read in part.
    std::string exact = "{}" + std::string(2'000'000 - 3, ' ') + "\n";
    f.flow_log("f-exact", exact);
    EXPECT_EQ(f.by_id("f-exact").session, "f-exact");
    f.flow_log("f-exact", exact + " ");
    EXPECT_FALSE(f.by_id("f-exact").session);

    // The log behind the links is valid, so only the links can be the reason for the refusal:
    // first a linked file in a real flow folder, then a linked flow folder.
    TempFolder elsewhere;
    write_file(elsewhere.path() / "decisions.jsonl", flow_line("l", 1) + "\n");
    fs::create_directories(f.project.path() / ".nestrel/flows/f-link");
    fs::create_symlink(
        elsewhere.path() / "decisions.jsonl", f.project.path() / ".nestrel/flows/f-link/decisions.jsonl");
    EXPECT_FALSE(f.by_id("f-link").session);
    fs::create_directory_symlink(elsewhere.path(), f.project.path() / ".nestrel/flows/f-junction");
    EXPECT_FALSE(f.by_id("f-junction").session);
}

TEST(SessionOrchestration, SessionRecordAloneWithoutAFolder)
{
    SessionsFixture f;
    // The entries are out of order and one has its domain in a capital. That one is dropped, and
    // the others come back by time: 1, 5, 9. Without a project folder there is no flow or run log
    // to add.
    f.session("s1", R"({"frameworkDecisions":[
        {"kind":"framework","domain":"orchestration","id":"c","at":9},
        {"kind":"framework","domain":"orchestration","id":"a","at":1},
        {"kind":"framework","domain":"Orchestration","id":"x","at":2},
        {"kind":"framework","domain":"orchestration","id":"b","at":5}]})");
    auto list = agent_session_orchestration("s1", std::nullopt, f.sessions.path());
    EXPECT_EQ(ids_of(list), (std::vector<std::string> { "a", "b", "c" }));
}

TEST(SessionOrchestration, FlowAndRunLogsAreMerged)
{
    SessionsFixture f;
    auto cwd = f.cwd();
    // The two split lines differ in their time: the number 30 and the string "at".
    f.flow_log("f-x1", split_line("s-late", "f-x1", "30") + "\n" + split_line("s-early", "f-x1", "\"at\"") + "\n");
    write_file(f.project.path() / ".nestrel/runs/f-x1/decisions.jsonl",
        budget_line("b1", "f-x1", "20") + "\n" + budget_line("b0", "f-x1", "-5") + "\n");
    auto list = agent_session_orchestration("f-x1", cwd, f.sessions.path());
    // The split decision without a numeric `at` is refused by the normaliser; -5 sorts first.
    EXPECT_EQ(ids_of(list), (std::vector<std::string> { "b0", "b1", "s-late" }));

    // A session with entries of its own hides the flow log but not the run log.
    f.session("f-x1", R"({"frameworkDecisions":[{"kind":"framework","domain":"orchestration","id":"own","at":25}]})");
    EXPECT_EQ(ids_of(agent_session_orchestration("f-x1", cwd, f.sessions.path())),
        (std::vector<std::string> { "b0", "b1", "own" }));
    // Spelt with a capital O, the session's entries count for nothing and the flow log is read.
    f.session("f-x1", R"({"frameworkDecisions":[{"kind":"framework","domain":"Orchestration","id":"own","at":25}]})");
    EXPECT_EQ(ids_of(agent_session_orchestration("f-x1", cwd, f.sessions.path())),
        (std::vector<std::string> { "b0", "b1", "s-late" }));

    // An id with a dot gives an empty array, so callers need no separate error path for it.
    EXPECT_TRUE(agent_session_orchestration("f.x", cwd, f.sessions.path()).as_array().empty());
}

TEST(SessionOrchestration, KeepsTheLatestTwoHundred)
{
    SessionsFixture f;
    std::string flow;
    std::string run;
    // Flow entries take the even times 0 to 298 and run entries the odd times 1 to 299, so the two
    // logs interleave. The cap therefore has to come after merging and sorting: of 300 entries the
    // last 200 remain, from 100 to 299.
    for (int i = 0; i < 150; ++i) {
        flow += split_line(fmt::format("s{}", i), "f-big", std::to_string(2 * i)) + "\n";
        run += budget_line(fmt::format("b{}", i), "f-big", std::to_string(2 * i + 1)) + "\n";
    }
    f.flow_log("f-big", flow);
    write_file(f.project.path() / ".nestrel/runs/f-big/decisions.jsonl", run);
    auto list = agent_session_orchestration("f-big", f.cwd(), f.sessions.path());
    ASSERT_EQ(list.as_array().size(), 200u);
    EXPECT_EQ(list.as_array().front().find("at")->as_f64(), 100.0);
    EXPECT_EQ(list.as_array().back().find("at")->as_f64(), 299.0);
}

TEST(SessionOrchestration, ASessionRecordPastItsBoundIsNotRead)
{
    SessionsFixture f;
    std::string record
        = R"({"frameworkDecisions":[{"kind":"framework","domain":"orchestration","id":"a","at":1}],"pad":")";
    // The padding alone is 8 MiB, and the rest of the record takes it further. The JSON is well
    // formed and holds a good entry, so the empty result comes from the size.
    record += std::string(8'388'608, 'x') + "\"}";
    f.session("s-big", record);
    EXPECT_TRUE(agent_session_orchestration("s-big", std::nullopt, f.sessions.path()).as_array().empty());
    TempFolder elsewhere;
    write_file(elsewhere.path() / "s.json",
        R"({"frameworkDecisions":[{"kind":"framework","domain":"orchestration","id":"a","at":1}]})");
    // The target is small and valid; the record is passed over because it is reached through a
    // link.
    fs::create_symlink(elsewhere.path() / "s.json", f.sessions.path() / "s-link.json");
    EXPECT_TRUE(agent_session_orchestration("s-link", std::nullopt, f.sessions.path()).as_array().empty());
}
