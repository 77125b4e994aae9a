/*
 * Sends lane commands to runs, lists runs and decides whether a run can be resumed, all against
 * project folders built on disk. A lane command becomes one JSON line at the end of commands.jsonl
 * in a run folder that must already exist. The listing takes its facts from the same run folders:
 * state.json, program.json and the newest agent lock. Calls go through the dispatcher as JSON, or
 * straight to the functions where a test needs typed results, threads or a fixed clock.
 */
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "files.h"
#include "base/safe_names.h"
#include "orchestration/agent_folders.h"
#include "platform/folder.h"
#include "orchestration/lane_controls.h"
#include "orchestration/run_listing.h"
#include "support/temp_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

using namespace ostley;
using namespace ostley::orchestration;
namespace fs = std::filesystem;

namespace {

// A project in its own TempFolder. run() only forms a path, while make_run() also creates the
// folder, so a test can name a run that does not exist.
struct Project {
    TempFolder folder;
    fs::path root() const { return folder.path(); }
    fs::path run(std::string const& id) const { return root() / ".nestrel/runs" / id; }
    fs::path make_run(std::string const& id) const
    {
        fs::create_directories(run(id));
        return run(id);
    }
    // Folds both outcomes into one string, the reply itself or "error: " and the message, so a
    // test can compare either with one EXPECT_EQ. Each call builds its own AppShell, so no shell
    // object is shared between calls.
    std::string call(std::string_view name, std::string const& args) const
    {
        AppShell shell;
        auto reply = commands::run_now(shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }
};

}

TEST(LaneControls, AppendOneLinePerCommand)
{
    Project project;
    auto run = project.make_run("r-1");
    auto cwd = project.root().string();
    EXPECT_EQ(project.call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r-1"}})", cwd)), "null");
    EXPECT_EQ(
        project.call("par_resume", fmt::format(R"({{"cwd":"{}","runId":"r-1","laneId":"lane-2"}})", cwd)), "null");
    // A laneId of null is treated like a missing one: the line it writes has no lane_id.
    EXPECT_EQ(project.call("par_stop", fmt::format(R"({{"cwd":"{}","runId":"r-1","laneId":null}})", cwd)), "null");
    EXPECT_EQ(
        project.call("par_raise_budget", fmt::format(R"({{"cwd":"{}","runId":"r-1","laneId":"-x"}})", cwd)), "null");
    // The keys come out in alphabetical order, whatever the order of the arguments, and a lane id
    // may begin with a dash.
    EXPECT_EQ(read_file(run / "commands.jsonl"),
        "{\"cmd\":\"par_pause\",\"run_id\":\"r-1\"}\n"
        "{\"cmd\":\"par_resume\",\"lane_id\":\"lane-2\",\"run_id\":\"r-1\"}\n"
        "{\"cmd\":\"par_stop\",\"run_id\":\"r-1\"}\n"
        "{\"cmd\":\"par_raise_budget\",\"lane_id\":\"-x\",\"run_id\":\"r-1\"}\n");
}

TEST(LaneControls, RefusalsTouchNothing)
{
    Project project;
    auto cwd = project.root().string();
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    // The project has no .nestrel yet, and only the last case, whose id is valid, reports that.
    // The others fail on the id first, so ids are checked before any folder is looked up. The id
    // of 65 letters is refused only for its length.
    Case const cases[] = {
        { "par_pause", R"("runId":"R1")", "invalid run id: R1" },
        { "par_pause", R"("runId":"r_1")", "invalid run id: r_1" },
        { "par_pause", R"("runId":"")", "invalid run id: " },
        { "par_pause", fmt::format(R"("runId":"{}")", std::string(65, 'a')),
            "invalid run id: " + std::string(65, 'a') },
        { "par_resume", R"("runId":"r1","laneId":"")", "invalid lane id: " },
        { "par_stop", R"("runId":"r1","laneId":"Lane")", "invalid lane id: Lane" },
        { "par_pause", R"("runId":"r1")", ".nestrel: not found" },
    };
    for (auto const& c : cases) {
        auto reply = project.call(c.command, fmt::format(R"({{"cwd":"{}",{}}})", cwd, c.args));
        EXPECT_EQ(reply, "error: " + c.error) << c.args;
    }
    EXPECT_TRUE(project.call("par_resume", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", cwd)).starts_with("error: "));
    // The folders are added one level at a time, and the error moves to the next missing part:
    // .nestrel, then runs, then r1. The command creates none of them itself, so a mistyped run id
    // leaves no folder behind.
    fs::create_directories(project.root() / ".nestrel");
    EXPECT_EQ(project.call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", cwd)), "error: runs: not found");
    fs::create_directories(project.root() / ".nestrel/runs");
    EXPECT_EQ(project.call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", cwd)), "error: r1: not found");
    EXPECT_FALSE(fs::exists(project.run("r1")));
    // A missing project folder is reported by its full path with the system's error text, unlike
    // the missing parts below it.
    auto gone = project.root() / "gone";
    EXPECT_EQ(project.call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", gone.string())),
        fmt::format("error: {}: No such file or directory (os error 2)", gone.string()));
}

TEST(LaneControls, LinksAreRefusedButTheProjectLinkIsFollowed)
{
    Project project;
    TempFolder elsewhere;
    // The link's target has a complete runs/r1, so the command would succeed if .nestrel were
    // followed.
    fs::create_directories(elsewhere.path() / "runs/r1");
    fs::create_directory_symlink(elsewhere.path(), project.root() / ".nestrel");
    auto args = fmt::format(R"({{"cwd":"{}","runId":"r1"}})", project.root().string());
    EXPECT_EQ(project.call("par_pause", args), "error: refused: .nestrel is a symlink");

    Project second;
    fs::create_directories(second.root() / ".nestrel/runs");
    fs::create_directory_symlink(elsewhere.path() / "runs/r1", second.root() / ".nestrel/runs/r1");
    EXPECT_EQ(second.call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r1"}})", second.root().string())),
        "error: refused: r1 is a symlink");

    auto run = second.make_run("r2");
    write_file(elsewhere.path() / "target", "");
    // Here the folders are real and only the last part, the command file, is a link. The target
    // must stay empty, which shows that the refusal comes before the write.
    fs::create_symlink(elsewhere.path() / "target", run / "commands.jsonl");
    EXPECT_EQ(second.call("par_pause", fmt::format(R"({{"cwd":"{}","runId":"r2"}})", second.root().string())),
        "error: refused: commands.jsonl is a symlink");
    EXPECT_EQ(read_file(elsewhere.path() / "target"), "");

    // The project folder itself may be a link: it is resolved first.
    second.make_run("r3");
    auto link = elsewhere.path() / "project-link";
    fs::create_directory_symlink(second.root(), link);
    EXPECT_EQ(second.call("par_stop", fmt::format(R"({{"cwd":"{}","runId":"r3"}})", link.string())), "null");
    EXPECT_EQ(read_file(second.run("r3") / "commands.jsonl"), "{\"cmd\":\"par_stop\",\"run_id\":\"r3\"}\n");
}

TEST(LaneControls, TwoWritersAtOnceLeaveWholeLines)
{
    Project project;
    auto run = project.make_run("r1");
    auto cwd = project.root().string();
    constexpr int per_thread = 200;
    // Each thread uses a lane id of 60 equal letters, so a line mixed from two writes would match
    // neither expected text. ASSERT_TRUE leaves only this lambda when it fails; the thread then
    // ends early and its count falls short.
    auto writer = [&](std::string lane) {
        for (int i = 0; i < per_thread; ++i)
            ASSERT_TRUE(append_run_command("par_pause", cwd, "r1", lane));
    };
    std::thread first(writer, std::string(60, 'a'));
    std::thread second(writer, std::string(60, 'b'));
    // Both threads have to end before the file is read, or lines could still be missing;
    // destroying a joinable std::thread would also end the program.
    first.join();
    second.join();
    auto text = read_file(run / "commands.jsonl");
    std::istringstream lines(text);
    int a = 0;
    int b = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == fmt::format(R"({{"cmd":"par_pause","lane_id":"{}","run_id":"r1"}})", std::string(60, 'a')))
            ++a;
        else if (line == fmt::format(R"({{"cmd":"par_pause","lane_id":"{}","run_id":"r1"}})", std::string(60, 'b')))
            ++b;
        else
            ADD_FAILURE() << "a broken line: " << line;
    }
    // Together with the check for broken lines, the full counts show that no line was lost or
    // overwritten.
    EXPECT_EQ(a, per_thread);
    EXPECT_EQ(b, per_thread);
}

TEST(RunListing, ListsTheNewestTenRuns)
{
    Project project;
    auto cwd = project.root().string();
    // A project without .nestrel and one with an empty runs folder both give an empty list, not an
    // error.
    EXPECT_EQ(project.call("par_runs_read", fmt::format(R"({{"cwd":"{}"}})", cwd)), R"({"runs":[]})");
    fs::create_directories(project.root() / ".nestrel/runs");
    EXPECT_EQ(project.call("par_runs_read", fmt::format(R"({{"cwd":"{}"}})", cwd)), R"({"runs":[]})");

    // state.json is written before the times are set, because creating a file in a folder changes
    // that folder's modification time.
    write_file(project.run("run-10") / "state.json", R"({"phase":"build"})");
    // run-11 gets time 10, the same as run-10. The tie goes to the smaller id, so run-10 comes
    // first. With twelve runs and ten places, run-00 and run-01 drop out.
    for (int i = 0; i < 12; ++i)
        set_mtime(project.make_run(fmt::format("run-{:02}", i)), i == 11 ? 10 : i);
    write_file(project.root() / ".nestrel/runs/file-run", "");
    // Upper gets the highest time set here and would lead the list if its name were a valid run
    // id; the capital letter keeps it out.
    set_mtime(project.make_run("Upper"), 100);
    fs::create_directory_symlink(project.run("run-00"), project.root() / ".nestrel/runs/linked");

    auto runs = par_runs_read(cwd, std::nullopt).value().runs;
    ASSERT_EQ(runs.size(), 10u);
    std::vector<std::string> ids;
    for (auto const& run : runs)
        ids.push_back(run.id);
    EXPECT_EQ(ids,
        (std::vector<std::string> {
            "run-10", "run-11", "run-09", "run-08", "run-07", "run-06", "run-05", "run-04", "run-03", "run-02" }));
    EXPECT_EQ(runs[0].state, std::optional<std::string>(R"({"phase":"build"})"));
    EXPECT_FALSE(runs[0].resumable); // no program.json
    EXPECT_TRUE(runs[0].resume_in_terminal);
}

TEST(RunListing, OneRunAndItsErrors)
{
    Project project;
    auto cwd = project.root().string();
    // A run asked for by a valid id is returned even when its folder does not exist, with a null
    // state, whereas an invalid id is an error.
    EXPECT_EQ(project.call("par_runs_read", fmt::format(R"({{"cwd":"{}","runId":"nope"}})", cwd)),
        R"({"runs":[{"id":"nope","state":null,"resumable":false,"resume_in_terminal":true}]})");
    EXPECT_EQ(
        project.call("par_runs_read", fmt::format(R"({{"cwd":"{}","runId":"No"}})", cwd)), "error: invalid run id: No");
    auto run = project.make_run("big");
    // One byte over the limit fails the whole call; the run is not returned with a null state.
    write_file(run / "state.json", std::string(8'388'609, 'x'));
    EXPECT_EQ(project.call("par_runs_read", fmt::format(R"({{"cwd":"{}","runId":"big"}})", cwd)),
        "error: .nestrel/runs/big/state.json is larger than 8388608 bytes");

    Project linked;
    TempFolder elsewhere;
    fs::create_directories(linked.root() / ".nestrel");
    // The link's target is an empty folder, which would give an empty list if it were followed, so
    // the error shows that the link was noticed.
    fs::create_directory_symlink(elsewhere.path(), linked.root() / ".nestrel/runs");
    EXPECT_EQ(linked.call("par_runs_read", fmt::format(R"({{"cwd":"{}"}})", linked.root().string())),
        "error: .nestrel/runs: symlink");
}

TEST(RunListing, ResumabilityFollowsTheNewestLock)
{
    Project project;
    auto root = project.root().string();
    // The time is taken once and passed in, so the lock ages below are exact however long the test
    // takes.
    auto now = now_ms();
    auto run = project.make_run("r1");
    EXPECT_FALSE(run_is_resumable(root, "r1", now)); // no journal
    write_file(run / "program.json", R"({"program":{"permission_mode":"full"}})");
    EXPECT_TRUE(run_is_resumable(root, "r1", now));
    // read_run_program turns down this content, though it accepts "{}" for r2 below. Resumability
    // does not wait for its verdict: the run counts as resumable just above.
    EXPECT_FALSE(read_run_program(root, "r1"));

    struct Case {
        std::string lock;
        bool resumable;
    };
    // A lock blocks resuming while its heartbeat is less than 60,000 ms old: 59,999 still blocks
    // and 60,000 no longer does. A heartbeat 5 seconds ahead of the clock blocks too. A released
    // lock, a pid that is missing, zero or negative, a fractional or negative heartbeat and JSON
    // that is cut off all count as no holder.
    Case const cases[] = {
        { fmt::format(R"({{"pid":4242,"heartbeat_ms":{}}})", now - 59'999), false },
        { fmt::format(R"({{"pid":4242,"heartbeat_ms":{}}})", now - 60'000), true },
        { fmt::format(R"({{"pid":4242,"heartbeat_ms":{}}})", now + 5'000), false },
        { fmt::format(R"({{"released":true,"pid":4242,"heartbeat_ms":{}}})", now), true },
        { fmt::format(R"({{"pid":0,"heartbeat_ms":{}}})", now), true },
        { fmt::format(R"({{"pid":-3,"heartbeat_ms":{}}})", now), true },
        { fmt::format(R"({{"pid":4242,"heartbeat_ms":{}.5}})", now), true },
        { R"({"pid":4242,"heartbeat_ms":-1})", true }, { fmt::format(R"({{"heartbeat_ms":{}}})", now), true },
        { fmt::format(R"({{"pid":4242,"heartbeat_ms":{})", now), true }, // half written
    };
    for (auto const& c : cases) {
        // Each case overwrites the same lock, so it remains the only one in the folder while the
        // table runs.
        write_file(run / "agent.10.json", c.lock);
        EXPECT_EQ(run_is_resumable(root, "r1", now), c.resumable) << c.lock;
    }
    // Lock 10 is the newest, not lock 9.
    write_file(run / "agent.9.json", fmt::format(R"({{"pid":4242,"heartbeat_ms":{}}})", now));
    // Numbers decide here, not text, in which "agent.9" would sort after "agent.10". Lock 9 has a
    // fresh heartbeat, but the released lock 10 outranks it, so the run can be resumed.
    write_file(run / "agent.10.json", R"({"released":true})");
    EXPECT_TRUE(run_is_resumable(root, "r1", now));
    // With lock 10 gone, lock 9 is the newest and its fresh heartbeat blocks resuming.
    fs::remove(run / "agent.10.json");
    EXPECT_FALSE(run_is_resumable(root, "r1", now));

    // Only a lock written with a leading zero: the one looked for (agent.1.json) is absent.
    auto second = project.make_run("r2");
    write_file(second / "program.json", "{}");
    // The name parses to the number 1, but the lock is then opened under the name built from that
    // number, without the zero. Its fresh heartbeat is therefore not seen.
    write_file(second / "agent.01.json", fmt::format(R"({{"pid":4242,"heartbeat_ms":{}}})", now));
    EXPECT_TRUE(run_is_resumable(root, "r2", now));
    EXPECT_TRUE(read_run_program(root, "r2"));
}

TEST(RunListing, LockNumbers)
{
    EXPECT_EQ(agent_lock_number("agent.1.json"), 1u);
    // Leading zeros are accepted and dropped from the value. Up to nine digits pass, which fits in
    // 32 bits; ten digits, as in the list below, are refused.
    EXPECT_EQ(agent_lock_number("agent.007.json"), 7u);
    EXPECT_EQ(agent_lock_number("agent.999999999.json"), 999999999u);
    // The whole name has to match: no digits, a sign, a letter after the digits, a longer
    // extension or a capital A each spoil it.
    for (auto const* bad :
        { "agent..json", "agent.1234567890.json", "agent.+1.json", "agent.1a.json", "agent.1.jsonx", "Agent.1.json" })
        EXPECT_FALSE(agent_lock_number(bad)) << bad;
}

// The run and flow listings take a folder's real sub-folders with safe names: a link to a folder, a
// file and a name that cannot stand as one component are left out.
TEST(RunListing, OnlyRealFoldersWithSafeNamesAreListed)
{
    TempFolder temp;
    auto const& root = temp.path();
    fs::create_directory(root / "run-1");
    fs::create_directory(root / "with space");
    fs::create_directory(root / "target");
    fs::create_directory_symlink(root / "target", root / "link");
    std::ofstream(root / "file.txt") << "x";

    auto folder = platform::Folder::open(root);
    ASSERT_TRUE(folder);
    // The empty name opens the folder itself, not an entry in it.
    auto descriptor = folder->open_entry("");
    ASSERT_TRUE(descriptor);
    // The descriptor is moved into the call, so it must not be used here afterwards.
    auto entries = list_real_folders(std::move(*descriptor));
    ASSERT_TRUE(entries);
    std::vector<std::string> named;
    // The two rules are applied in turn: list_real_folders leaves out the link and the file, and
    // is_safe_name then rejects the name with a space.
    for (auto const& entry : *entries)
        if (is_safe_name(entry.name))
            named.push_back(entry.name);
    // Sorting makes the comparison independent of the order in which the folder is listed.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string> { "run-1", "target" }));
}
