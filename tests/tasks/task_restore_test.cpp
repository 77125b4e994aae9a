// Saved tasks at start-up: their restored status, order and provenance, the intent file and the sweep
// of the agent's stale sessions.
#include "fixtures.h"
#include "json/json.h"
#include "tasks/restored_tasks.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_restore.h"
#include "tasks/task_runtime.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Gives an entry without a pause, a stop cause or an exit code, so that each test adds just the
// fields its case depends on.
Entry saved(std::string id, TaskStatus status)
{
    Entry entry;
    entry.live = identity(std::move(id));
    entry.status = status;
    entry.revision = 7;
    return entry;
}

}

TEST(TaskRestore, StatusFromTheSavedStatusTheExitCodeAndTheIntent)
{
    RestoreContext none;
    RestoreContext shutdown { PauseCause::Shutdown };
    // The entry is taken by value, changed and handed back, which lets a case be built from a
    // fresh saved entry in one expression.
    auto with = [](Entry e, auto&& change) {
        change(e);
        return e;
    };
    auto stopped_by_user = with(saved("a", TaskStatus::Stopped), [](Entry& e) { e.stop_cause = TaskStopCause::User; });
    auto paused_sleep = with(saved("a", TaskStatus::Paused), [](Entry& e) { e.pause = Pause { PauseCause::Sleep, 5 }; });
    struct Case {
        Entry entry;
        std::optional<std::int32_t> code;
        RestoreContext context;
        TaskStatus status;
        std::optional<PauseCause> cause;
    };
    // A saved Stopped stays so just with the User cause; without it the task comes back Paused by
    // Quit. Paused and Failed entries outrank the exit code and the intent, so a Sleep pause
    // survives a Shutdown intent. For a run saved as in progress, 0 means Done and 75 a pause. An
    // intent turns 137, 1 or a missing code into a pause with its own cause; without one, 1 means
    // Failed and -1 Interrupted. The hexadecimal code wraps to -1073741510 in 32 signed bits.
    std::vector<Case> cases = {
        { stopped_by_user, 1, none, TaskStatus::Stopped, std::nullopt },
        { saved("a", TaskStatus::Stopped), 0, none, TaskStatus::Paused, PauseCause::Quit },
        { saved("a", TaskStatus::Paused), std::nullopt, none, TaskStatus::Paused, PauseCause::Interrupted },
        { paused_sleep, 0, shutdown, TaskStatus::Paused, PauseCause::Sleep },
        { saved("a", TaskStatus::Failed), 0, none, TaskStatus::Failed, std::nullopt },
        { saved("a", TaskStatus::Running), 0, none, TaskStatus::Done, std::nullopt },
        { saved("a", TaskStatus::NeedsYou), 75, none, TaskStatus::Paused, PauseCause::Network },
        { saved("a", TaskStatus::Running), 137, shutdown, TaskStatus::Paused, PauseCause::Shutdown },
        { saved("a", TaskStatus::Running), -1, none, TaskStatus::Paused, PauseCause::Interrupted },
        { saved("a", TaskStatus::Running), static_cast<std::int32_t>(0xC000013A), none, TaskStatus::Paused, PauseCause::Interrupted },
        { saved("a", TaskStatus::Waiting), 1, RestoreContext { PauseCause::Quit }, TaskStatus::Paused, PauseCause::Quit },
        { saved("a", TaskStatus::Running), 1, none, TaskStatus::Failed, std::nullopt },
        { saved("a", TaskStatus::Running), std::nullopt, shutdown, TaskStatus::Paused, PauseCause::Shutdown },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index in the failure message counts from 0, so case 6 is the NeedsYou entry with
        // code 75.
        auto got = classify_restored_task(cases[i].entry, cases[i].code, cases[i].context);
        EXPECT_EQ(got.status, cases[i].status) << "case " << i;
        EXPECT_EQ(got.cause, cases[i].cause) << "case " << i;
    }
}

TEST(TaskRestore, TheSavedTableComesBackNewestFirstWithItsRunsSettled)
{
    TempFolder home;
    ScopedEnv home_env("HOME", home.path().string());
    TaskRuntime runtime;
    auto ostley_home = home.path() / ".nestrel" / "ostley";
    Manifest manifest;
    auto running = saved("A", TaskStatus::Running);
    running.provenance.touched = { "old.txt" };
    auto paused = saved("B", TaskStatus::Paused);
    paused.pause = Pause { PauseCause::Sleep, 5 };
    // Four entries are saved but three come back, because an id with a space is rejected. C has
    // neither an exit file nor a log.
    manifest.tasks = { running, paused, saved("C", TaskStatus::Running), saved("bad id", TaskStatus::Done) };
    ASSERT_TRUE(save_manifest(ostley_home / "tasks.json", manifest));
    // The space before the 0 is deliberate input: the code must still be read as 0 and settle A as
    // Done.
    write_text(ostley_home / "tasks" / "A.exit", " 0\n");
    // The ready line supplies the session s-A, which the saved entry lacks. The write_file line
    // names new.txt, yet the restored touched list is expected to keep just the saved old.txt.
    write_text(ostley_home / "tasks" / "A.log",
        R"({"type":"ready","session":"s-A"})" "\n" R"({"type":"tool","id":"w1","name":"write_file","input":{"path":"new.txt"}})" "\n");
    // An intent that can't be parsed counts as none, so C ends up Interrupted, and the file is
    // removed all the same.
    write_text(ostley_home / "intent.json", "not json");

    load_saved_tasks(runtime);

    EXPECT_FALSE(std::filesystem::exists(ostley_home / "intent.json"));
    auto restored = list_restored_tasks(runtime.live_tasks);
    ASSERT_EQ(restored.size(), 3u);
    EXPECT_EQ(restored[0].live.task_id, "A");
    EXPECT_EQ(restored[1].live.task_id, "B");
    EXPECT_EQ(restored[2].live.task_id, "C");
    EXPECT_EQ(restored[0].status, TaskStatus::Done);
    EXPECT_EQ(restored[0].exit_code, 0);
    EXPECT_EQ(restored[0].session, "s-A");
    EXPECT_EQ(restored[0].touched, (std::vector<std::string> { "old.txt" }));
    EXPECT_EQ(restored[1].status, TaskStatus::Paused);
    EXPECT_EQ(restored[1].pause->cause, PauseCause::Sleep);
    EXPECT_EQ(restored[1].pause->at, 5u);
    // B has no exit file; its code of 75 goes with being Paused.
    EXPECT_EQ(restored[1].exit_code, 75);
    EXPECT_EQ(restored[2].status, TaskStatus::Paused); // no exit file, no intent
    EXPECT_EQ(restored[2].pause->cause, PauseCause::Interrupted);

    // The table on disk is read back because it differs from the one in memory: B is still listed
    // in the runtime but is no longer saved, which makes C the second entry.
    auto written = json::from_text<Manifest>(read_text(ostley_home / "tasks.json"));
    ASSERT_TRUE(written);
    ASSERT_EQ(written->tasks.size(), 2u); // B's pause of 1970 is past the keep rules
    EXPECT_EQ(written->tasks[0].status, TaskStatus::Done);
    EXPECT_EQ(written->tasks[1].live.task_id, "C");
    // The file is named after the session found in A's log, not after the task id.
    EXPECT_TRUE(std::filesystem::exists(ostley_home / "authored" / "s-A.json"));
}

TEST(TaskRestore, WithoutASavedTableNothingComesBackAndAnEmptyTableIsWritten)
{
    TempFolder home;
    ScopedEnv home_env("HOME", home.path().string());
    TaskRuntime runtime;
    load_saved_tasks(runtime);
    EXPECT_TRUE(runtime.live_tasks.list().empty());
    auto written = json::from_text<Manifest>(read_text(home.path() / ".nestrel" / "ostley" / "tasks.json"));
    ASSERT_TRUE(written);
    // Even with no entries the table is written with its version, so the next start finds a file
    // that parses.
    EXPECT_EQ(written->version, 1u);
    EXPECT_TRUE(written->tasks.empty());
}

TEST(TaskRestore, SessionsPausedOrMidTurnForMoreThanThirtyDaysAreSwept)
{
    TempFolder folder;
    // Times are in milliseconds. The ull suffix makes the product 64 bits wide: 100 days are
    // 8,640,000,000, which doesn't fit in 32 bits.
    std::uint64_t now = 100ull * 86'400'000;
    std::uint64_t day = 86'400'000;
    // Writes id.json and, where a lock is given, id.lock next to it; the sweep has to treat the
    // two as a pair.
    auto session = [&](std::string const& id, std::string const& body, std::optional<std::string> lock = std::nullopt) {
        write_text(folder.path() / (id + ".json"), body);
        if (lock)
            write_text(folder.path() / (id + ".lock"), *lock);
    };
    // The doubled braces are literal ones for fmt. With now at day 100 the limit falls on day 70:
    // old was paused on day 69 and goes, young on day 71 and stays.
    session("old", fmt::format(R"({{"paused":{{"at":{}}}}})", now - 31 * day), R"({"host":""})");
    session("young", fmt::format(R"({{"paused":{{"at":{}}}}})", now - 29 * day));
    // As old as the first session, but its lock names another host, so both of its files are kept.
    session("elsewhere", fmt::format(R"({{"paused":{{"at":{}}}}})", now - 31 * day), R"({"host":"another-computer-name"})");
    // Last updated 100 days ago, yet kept: age counts just for a session that is paused or in a
    // turn.
    session("idle", R"({"updatedAt":0})");
    session("turn", fmt::format(R"({{"inTurn":true,"updatedAt":{}}})", now - 40 * day));
    // A session file that doesn't parse gives no age to judge by and is left alone.
    session("broken", "{");

    sweep_stale_agent_sessions(folder.path(), now);

    for (auto const* gone : { "old.json", "old.lock", "turn.json" })
        EXPECT_FALSE(std::filesystem::exists(folder.path() / gone)) << gone;
    for (auto const* kept : { "young.json", "elsewhere.json", "elsewhere.lock", "idle.json", "broken.json" })
        EXPECT_TRUE(std::filesystem::exists(folder.path() / kept)) << kept;
}
