// The action checks and outcomes of task_command on a task's state alone.
#include "fixtures.h"
#include "tasks/task_cmd.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// The result is empty both for Go and for an ActionOutcome, since get_if gives null for either, so
// it can't tell a permitted action from an answered one; the tests check the held alternative
// directly for those.
std::string refusal(ActionCheck const& check)
{
    auto const* error = std::get_if<Error>(&check);
    return error ? error->message : "";
}

}

TEST(TaskCommandChecks, ActionsAgainstEachStatus)
{
    // One task is changed in place, so the order of the steps matters: stopping stays set once it
    // is turned on, and the Paused reply below is still refused for its status and not for
    // stopping.
    LiveTask task;
    task.live = identity("t");
    task.attention.revision = 4;
    ActionReq reply(action::Reply { "hi", std::nullopt, {} });
    ActionReq merge(action::Merge { 4, "h", "b" });
    ActionReq stop(action::Stop {});

    EXPECT_TRUE(std::holds_alternative<Go>(check_task_action(task, "r", reply)));
    task.attention.stopping = true;
    EXPECT_EQ(refusal(check_task_action(task, "r", reply)), "This task is stopping");
    EXPECT_TRUE(std::holds_alternative<Go>(check_task_action(task, "r", stop)));

    task.attention.status = TaskStatus::Paused;
    EXPECT_EQ(refusal(check_task_action(task, "r", reply)), "This task isn't running any more");
    EXPECT_TRUE(std::holds_alternative<Go>(check_task_action(task, "r", merge)));
    // The task stands at revision 4, so a merge based on 3 is stale, while the one based on 4
    // passed just above.
    EXPECT_EQ(refusal(check_task_action(task, "r", ActionReq(action::Merge { 3, "h", "b" }))),
        "This task changed since you looked — review the latest changes");

    task.attention.status = TaskStatus::Merged;
    // Nothing was recorded for request r, so this outcome comes from the Merged status alone: a
    // repeated merge gets an outcome, a stop of the same task an error.
    auto again = check_task_action(task, "r", merge);
    ASSERT_TRUE(std::holds_alternative<ActionOutcome>(again));
    EXPECT_EQ(std::get<ActionOutcome>(again).text, "already merged");
    EXPECT_EQ(refusal(check_task_action(task, "r", stop)), "This task was already merged or discarded");
    task.attention.status = TaskStatus::Discarded;
    EXPECT_EQ(refusal(check_task_action(task, "r", merge)), "This task was already merged or discarded");
}

TEST(TaskCommandChecks, OutcomesAreRememberedForTheLast64Requests)
{
    LiveTask task;
    task.live = identity("t");
    ActionReq cont(action::Continue {});
    record_action_outcome(task, "first", cont, fail("session is not running"));
    EXPECT_EQ(task.attention.revision, 0u); // a failure changes nothing else
    auto remembered = check_task_action(task, "first", cont);
    ASSERT_TRUE(std::holds_alternative<ActionOutcome>(remembered));
    EXPECT_TRUE(std::get<ActionOutcome>(remembered).failed);
    // With first already recorded, r0 to r63 make 65 outcomes, one more than is kept: first drops
    // out and its id is judged afresh, while r0 is still remembered.
    for (int i = 0; i < 64; ++i)
        record_action_outcome(task, fmt::format("r{}", i), cont, std::string("sent"));
    EXPECT_EQ(task.attention.revision, 64u);
    EXPECT_TRUE(std::holds_alternative<Go>(check_task_action(task, "first", cont)));
    EXPECT_TRUE(std::holds_alternative<ActionOutcome>(check_task_action(task, "r0", cont)));

    // The approval names the pending request 3; recording its successful outcome clears that
    // request and leaves the task Running.
    task.attention.pending_perm = 3;
    record_action_outcome(task, "a", ActionReq(action::Approve { 3, "allow" }), std::string("sent"));
    EXPECT_EQ(task.attention.pending_perm, std::nullopt);
    EXPECT_EQ(task.attention.status, TaskStatus::Running);
    record_action_outcome(task, "s", ActionReq(action::Stop {}), std::string("stopped"));
    EXPECT_TRUE(task.attention.stopping);
    EXPECT_EQ(task.attention.stop_cause, TaskStopCause::User);
}
