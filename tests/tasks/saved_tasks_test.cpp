/*
 * Checks how the task table is trimmed, written to tasks.json, read back and merged with what
 * other writers put there. The first tests work on entry lists and a runtime in this process, with
 * a fixed time and a temporary home where a file is needed. The merge test sets three states
 * against each other: the entries on disk, those held now and those last saved. The last test runs
 * the same path through real processes that write one file at the same time.
 */
#include "fixtures.h"
#include "json/json.h"
#include "platform/process.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_runtime.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// In seconds, and large enough that taking 31 days (2,678,400) off it does not wrap below zero.
constexpr std::uint64_t now = 10'000'000;

// Newest first: `count` entries of one status, ids prefixed.
void add(std::vector<Entry>& list, std::string const& prefix, TaskStatus status, int count, bool window = false)
{
    // Entries go to the end of the list, so those of an earlier call count as newer, and index 0
    // is the newest of its group.
    for (int i = 0; i < count; ++i) {
        Entry e;
        e.live = identity(prefix + std::to_string(i));
        e.status = status;
        if (window)
            e.window = shell::WindowDesc { "task-" + e.live.task_id, 0, 0, 10, 10 };
        list.push_back(std::move(e));
    }
}

std::size_t count_status(std::vector<Entry> const& list, TaskStatus status)
{
    return static_cast<std::size_t>(std::ranges::count_if(list, [&](Entry const& e) { return e.status == status; }));
}

}

TEST(SavedTasks, KeepRules)
{
    {
        // 50 entries are kept at most, the newest first: live0 to live49 stay and live50 to live54
        // go. The live tasks use up all the room, so no finished one is left.
        std::vector<Entry> list;
        add(list, "live", TaskStatus::Running, 55);
        add(list, "done", TaskStatus::Done, 3);
        auto kept = keep_saved_entries(list, now);
        EXPECT_EQ(kept.size(), 50u);
        EXPECT_EQ(kept.back().live.task_id, "live49");
        EXPECT_EQ(count_status(kept, TaskStatus::Done), 0u);
    }
    {
        // Live tasks take their places first even when the finished ones are newer: 30 waiting
        // leave 20 for the failed. The kept entries stay in list order, so fin0 is still in front.
        std::vector<Entry> list;
        add(list, "fin", TaskStatus::Failed, 40);
        add(list, "live", TaskStatus::Waiting, 30);
        auto kept = keep_saved_entries(list, now);
        EXPECT_EQ(count_status(kept, TaskStatus::Waiting), 30u);
        EXPECT_EQ(count_status(kept, TaskStatus::Failed), 20u);
        EXPECT_EQ(kept.front().live.task_id, "fin0");
    }
    {
        // At most 20 finished entries stay, plain0 to plain19, but one with an open window is kept
        // beyond that, which gives 21. Merged and discarded tasks are dropped whatever the room.
        std::vector<Entry> list;
        add(list, "plain", TaskStatus::Done, 25);
        add(list, "win", TaskStatus::Done, 1, true);
        add(list, "merged", TaskStatus::Merged, 2);
        add(list, "gone", TaskStatus::Discarded, 2);
        auto kept = keep_saved_entries(list, now);
        EXPECT_EQ(kept.size(), 21u);
        EXPECT_EQ(kept[19].live.task_id, "plain19");
        EXPECT_EQ(kept[20].live.task_id, "win0");
    }
    {
        // A pause of 31 days is too old and one of 29 days is not. The third lies 50 seconds ahead
        // of now, as after a clock change; an unsigned age would wrap to a huge number and drop
        // it, so it has to be kept explicitly.
        std::vector<Entry> list;
        add(list, "old", TaskStatus::Paused, 1);
        add(list, "recent", TaskStatus::Paused, 1);
        add(list, "future", TaskStatus::Paused, 1);
        list[0].pause = Pause { PauseCause::Idle, now - 31 * 86'400 };
        list[1].pause = Pause { PauseCause::Idle, now - 29 * 86'400 };
        list[2].pause = Pause { PauseCause::Idle, now + 50 };
        auto kept = keep_saved_entries(list, now);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].live.task_id, "recent0");
    }
}

TEST(SavedTasks, SaveWritesTheTableWithPendingEditsAsIncomplete)
{
    TempFolder home;
    ScopedEnv env("HOME", home.path().string());
    TaskRuntime runtime;
    auto& live = runtime.live_tasks;
    live.begin(identity("saved"));
    {
        // The lock ends with this block, before the save reads the same cell.
        auto cell = live.get("saved");
        std::lock_guard lock(cell->mutex);
        cell->task.provenance.pending_writes = { { "t1", "notes.md" } };
        cell->task.provenance.session = "s-1";
    }
    live.begin(identity("merged"));
    live.get("merged")->task.attention.status = TaskStatus::Merged;

    save_tasks_json(runtime);
    auto text = read_text(home.path() / ".nestrel/ostley/tasks.json");
    // The comparison is exact, so key order, indentation and the missing final newline all count.
    // The merged task is absent, and the pending write appears under "incomplete" by its file name
    // alone; its id t1 is not saved.
    EXPECT_EQ(text, R"({
  "version": 1,
  "tasks": [
    {
      "task_id": "saved",
      "prompt": "a task",
      "cwd": "/p",
      "workspace": "/p",
      "branch": "",
      "isolation": "shared",
      "perm": "manual",
      "pid": null,
      "pid_start_time": null,
      "revision": 0,
      "status": "running",
      "window": null,
      "touched": [],
      "session": "s-1",
      "prov_cached": false,
      "incomplete": [
        "notes.md"
      ]
    }
  ]
})");
    // Without the id a write cannot be pending again, so the restored task has no pending writes.
    auto back = load_manifest(home.path() / ".nestrel/ostley/tasks.json", now);
    ASSERT_EQ(back.tasks.size(), 1u);
    EXPECT_TRUE(back.tasks[0].provenance.pending_writes.empty());
}

// The second argument of load_manifest becomes the suffix of the file set aside, here 77.
TEST(SavedTasks, AnotherVersionRestoresNothingAndIsKeptAside)
{
    TempFolder home;
    auto path = home.path() / "tasks.json";
    write_text(path, R"({"version":2,"tasks":[]})");
    EXPECT_TRUE(load_manifest(path, 77).tasks.empty());
    EXPECT_TRUE(std::filesystem::exists(home.path() / "tasks.json.bad-77"));
}

TEST(SavedTasks, NoHomeFolderSavesNothing)
{
    ScopedEnv env("HOME", std::string());
    EXPECT_FALSE(tasks_json_path());
    TaskRuntime runtime;
    // There is nothing to compare afterwards: the save only has to return although it has no path.
    save_tasks_json(runtime);
}

TEST(SavedTasks, ASaveAppliesOnlyThisProcesssOwnChangesToTheFile)
{
    auto entry = [](std::string id, TaskStatus status) {
        Entry e;
        e.live = identity(std::move(id));
        e.status = status;
        return e;
    };
    auto kept = entry("kept", TaskStatus::Running);         // unchanged here: the file's version stands
    auto changed = entry("changed", TaskStatus::Running);   // changed here: this version wins
    auto removed = entry("removed", TaskStatus::Running);   // no longer held here: leaves the file
    auto dropped = entry("dropped", TaskStatus::Running);   // removed by another writer, unchanged here
    // Taken before `changed` is edited below; taken later, the edit would look already saved and
    // the file's Failed would win.
    auto last_saved = saved_forms({ kept, changed, removed, dropped });

    auto kept_there = entry("kept", TaskStatus::Done);
    auto changed_there = entry("changed", TaskStatus::Failed);
    auto theirs = entry("theirs", TaskStatus::Waiting);
    // This is the file as another writer left it: it added `theirs`, altered two entries and took
    // `dropped` out.
    std::vector<Entry> on_disk { theirs, kept_there, changed_there, removed };

    changed.status = TaskStatus::Stopped;
    auto added_first = entry("added-first", TaskStatus::Running);
    auto added_last = entry("added-last", TaskStatus::Running);
    // Entries new in this process come first, in the order held, then the file's own in file
    // order. `removed` goes because it was saved before and is no longer held; `dropped` is still
    // held but unchanged since the save, so the other writer's removal stands.
    auto merged = merge_saved_entries(on_disk, { added_last, added_first, kept, changed, dropped }, last_saved);

    std::vector<std::pair<std::string, TaskStatus>> got;
    for (auto const& e : merged)
        got.emplace_back(e.live.task_id, e.status);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, TaskStatus>> {
                       { "added-last", TaskStatus::Running },
                       { "added-first", TaskStatus::Running },
                       { "theirs", TaskStatus::Waiting },
                       { "kept", TaskStatus::Done },
                       { "changed", TaskStatus::Stopped },
                   }));
}

// Processes of their own on one home, each starting a task through the command driver, at once and
// then one after another: tasks.json lists every task. The driver reads the key from a keyring of
// its own, which the sign-in tests' runner starts around the script; each process has agent slots of
// its own, so that none waits for a slot another one left behind.
TEST(SavedTasks, WritersInOtherProcessesKeepEachOthersTasks)
{
    TempFolder project;
    // `set -e` does not see a failure in the background starts, and a bare `wait` returns 0, so a
    // failed start shows only as a missing id at the end. The commands' output is thrown away so
    // that standard output holds nothing but tasks.json. The 15 tasks stay below the 20 finished
    // entries that are kept; more could be trimmed by rule and fail the test.
    auto script = R"(
        set -e
        "$INVOKE" save_credentials '{"key":"vmr_test_key_123","url":"http://127.0.0.1:9"}' >/dev/null
        start() {
            VEMRA_SLOTS_DIR="$HOME/slots-$1" "$INVOKE" run_task "{\"spec\":{\"taskId\":\"$1\",\"prompt\":\"@stand-in finish\",\"cwd\":\"$PROJECT\",\"permMode\":\"manual\",\"isolation\":\"shared\"}}" >/dev/null
        }
        for i in 0 1 2 3 4 5 6 7 8 9; do start "at-once-$i" & done
        wait
        for i in 0 1 2 3 4; do start "in-turn-$i"; done
        cat "$HOME/.nestrel/ostley/tasks.json"
    )";
    platform::SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = { std::string(OSTLEY_TESTS_DIR) + "/signin/runner.sh", "/bin/sh", "-c", script };
    spec.env = platform::current_environment();
    // The script is a raw string, so the inner shell fills in these names from its environment and
    // paths need no quoting here.
    spec.env.push_back("INVOKE=" + std::string(OSTLEY_INVOKE));
    spec.env.push_back("PROJECT=" + project.path().string());
    spec.env.push_back("OSTLEY_AGENT_BUNDLE=" + (std::filesystem::path(OSTLEY_TESTS_DIR) / "support" / "stand_in_agent.mjs").string());
    auto run = platform::run_capture(spec, {}, std::chrono::seconds(120));
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->exit_code, 0) << run->err;
    auto manifest = json::from_text<Manifest>(run->out);
    ASSERT_TRUE(manifest) << run->out;
    std::vector<std::string> ids;
    for (auto const& e : manifest->tasks)
        ids.push_back(e.live.task_id);
    // The order in which the processes save is not fixed, so the ids are sorted. The expected list
    // matches only while the numbers have one digit: as text, at-once-10 would sort before
    // at-once-2.
    std::ranges::sort(ids);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(fmt::format("at-once-{}", i));
    for (int i = 0; i < 5; ++i)
        expected.push_back(fmt::format("in-turn-{}", i));
    EXPECT_EQ(ids, expected) << run->out;
}
