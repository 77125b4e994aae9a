// What the task runner sends to the page: written only, every key always, absent values as null.
#include "tasks/task_event_records.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

TEST(TaskEventRecords, OutputDoneAndRemoved)
{
    // The line is itself JSON text but is sent as a string, so its quotes are escaped and the page
    // has to parse it separately. An output without a sequence number keeps the seq key with null.
    EXPECT_EQ(json::to_compact(TaskOutputEvent { "t1", "{\"type\":\"text\"}", false, std::nullopt, 3 }),
        R"({"task_id":"t1","line":"{\"type\":\"text\"}","is_err":false,"seq":null,"rev":3})");
    EXPECT_EQ(json::to_compact(TaskOutputEvent { "t1", "x", false, 41, 3 }),
        R"({"task_id":"t1","line":"x","is_err":false,"seq":41,"rev":3})");

    // The exit code is signed, so -1 can be sent. No pause gives null, whereas an empty session
    // and an empty list stay an empty string and [].
    EXPECT_EQ(json::to_compact(TaskDoneEvent { "t1", -1, 2, std::nullopt, "", {} }),
        R"({"task_id":"t1","exit_code":-1,"rev":2,"pause":null,"session":"","incomplete":[]})");
    // With a pause, the same key holds an object with the cause as a lower-case word and the time.
    EXPECT_EQ(
        json::to_compact(TaskDoneEvent { "t1", 75, 2, Pause { PauseCause::Sleep, 9 }, "s1", { "Writing a.txt" } }),
        R"({"task_id":"t1","exit_code":75,"rev":2,"pause":{"cause":"sleep","at":9},"session":"s1","incomplete":["Writing a.txt"]})");

    EXPECT_EQ(json::to_compact(TaskRemovedEvent { "t1" }), R"({"task_id":"t1"})");
}

TEST(TaskEventRecords, RestoredTasks)
{
    RestoredTask task;
    // The seven values of live are written as keys of the task itself, ahead of its own fields,
    // and not as a nested object.
    task.live = { "t1", "p", "/p", "/p/.nestrel/worktrees/t1", "nestrel/t1", "worktree", "manual" };
    task.status = TaskStatus::Done;
    task.revision = 4;
    EXPECT_EQ(json::to_compact(task),
        R"({"task_id":"t1","prompt":"p","cwd":"/p","workspace":"/p/.nestrel/worktrees/t1","branch":"nestrel/t1","isolation":"worktree","perm":"manual",)"
        R"("status":"done","revision":4,"exit_code":null,"stop_cause":null,"touched":[],"merged":null,"pause":null,"session":"","incomplete":[],"started_at":null})");

    // Now each optional is filled, so the keys that were null above must keep their places and
    // only change their values. An exit code of 0 is written as 0 and must not be mistaken for an
    // absent one.
    task.status = TaskStatus::Merged;
    task.exit_code = 0;
    task.stop_cause = TaskStopCause::Quit;
    task.touched = { "a.txt" };
    task.merged = worktrees::MergeRecord { "abcdef1", "nestrel/t1" };
    task.pause = Pause { PauseCause::Quit, 5 };
    task.session = "s1";
    task.incomplete = { "x" };
    task.started_at = 1;
    EXPECT_EQ(json::to_compact(std::vector { task }),
        R"([{"task_id":"t1","prompt":"p","cwd":"/p","workspace":"/p/.nestrel/worktrees/t1","branch":"nestrel/t1","isolation":"worktree","perm":"manual",)"
        R"("status":"merged","revision":4,"exit_code":0,"stop_cause":"quit","touched":["a.txt"],"merged":{"sha":"abcdef1","branch":"nestrel/t1"},)"
        R"("pause":{"cause":"quit","at":5},"session":"s1","incomplete":["x"],"started_at":1}])");
    // No restored tasks gives an empty array, so the page can loop over the result without a check
    // for null.
    EXPECT_EQ(json::to_compact(std::vector<RestoredTask> {}), "[]");
}

TEST(TaskEventRecords, LaunchInfoAndStagedAttachment)
{
    EXPECT_EQ(json::to_compact(LaunchInfo { "/p", "main", "shared", "auto" }),
        R"({"workspace":"/p","branch":"main","isolation":"shared","perm":"auto"})");

    // The third value is written under the key "class", and the order here is name, path, class,
    // mime.
    StagedAttachment staged { "shot.png", ".nestrel/attachments/shot.png", "image", "image/png" };
    EXPECT_EQ(json::to_compact(staged),
        R"({"name":"shot.png","path":".nestrel/attachments/shot.png","class":"image","mime":"image/png"})");
    // As it goes into the agent's input line: a generic value, keys sorted.
    auto line = json::Value::object();
    // The type is set first but comes out last, as "attachments" sorts before it. The staged
    // record loses its declared order as well: class and mime now precede name and path.
    line.set("type", "user");
    line.set("attachments", json::Array { json::to_value(staged) });
    EXPECT_EQ(json::write_compact(line),
        R"({"attachments":[{"class":"image","mime":"image/png","name":"shot.png","path":".nestrel/attachments/shot.png"}],"type":"user"})");
}
