// Task runs end to end through the dispatcher: start, output, steering, stop and the end of a run,
// with the stand-in agent and real folders and repositories.
#include "run_fixture.h"
#include "platform/read_file.h"
#include "shell/projects_store.h"
#include "signin/project_secrets.h"
#include "signin/secret_tiers.h"
#include "support/git_repo.h"
#include "tasks/task_restore.h"

#include <csignal>
#include <dirent.h>

using namespace ostley;
using namespace std::chrono_literals;

namespace {

// A parse failure is reported with its text but doesn't end the test, since the caller gets an
// empty value back.
json::Value parsed(std::string const& text)
{
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

// Lines that don't parse are dropped without a failure, so the size equals the log's line count
// just when every line is JSON; the check of the second run's seq relies on that.
std::vector<json::Value> log_lines(std::filesystem::path const& log)
{
    std::vector<json::Value> lines;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) {
        if (auto value = json::parse(line))
            lines.push_back(*value);
    }
    return lines;
}

// The object check comes first because a log line may be any JSON value, and find is meant for
// objects.
std::size_t count_type(std::vector<json::Value> const& lines, std::string_view type)
{
    return static_cast<std::size_t>(std::ranges::count_if(lines, [&](json::Value const& v) {
        return v.is_object() && v.find("type") && v.find("type")->string_or("") == type;
    }));
}

// Processes whose environment holds the entry, as /proc shows them (zombies have none).
std::vector<int> processes_with_env(std::string const& entry)
{
    std::vector<int> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* item = proc ? ::readdir(proc) : nullptr) {
        // atoi gives 0 for names such as self or the dot entries, so the test below leaves just
        // the process folders.
        int pid = std::atoi(item->d_name);
        if (pid <= 0)
            continue;
        // A process that ends while it is read fails the read (ESRCH), as one already gone does.
        auto environ = platform::read_whole_file(fmt::format("/proc/{}/environ", pid)).value_or("");
        std::size_t start = 0;
        // The entries are separated by NUL and compared whole, so NESTREL_TASK_ID=tree doesn't
        // match a task called tree2.
        while (start < environ.size()) {
            auto end = environ.find('\0', start);
            if (environ.compare(start, end - start, entry) == 0)
                found.push_back(pid);
            // Without a final NUL, end is npos: compare cuts the huge length down to the rest of
            // the string, but npos + 1 would wrap to 0 and start the scan again without end.
            start = end == std::string::npos ? environ.size() : end + 1;
        }
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// The state letter follows the command name's closing parenthesis in stat. A zombie counts as
// gone, because a killed process keeps its entry until its parent collects it; a failed read
// counts as gone too.
bool process_gone(int pid)
{
    auto stat = platform::read_whole_file(fmt::format("/proc/{}/stat", pid)).value_or("");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

}

TEST_F(TaskRunTest, RunsInTheFolderThenPublishesEveryLineInOrderAndEndsDone)
{
    TempFolder project;
    auto reply = call("run_task", spec("t1", "@stand-in lines 3", project.path().string()));
    ASSERT_TRUE(reply) << reply.error();
    // In shared isolation the workspace is the project folder itself and there is no branch.
    EXPECT_EQ(*reply, fmt::format(R"({{"workspace":{},"branch":"","isolation":"shared","perm":"manual"}})", quoted(project.path().string())));
    auto done = wait_done("t1");
    EXPECT_EQ(done.find("exit_code")->integer().value_or(-999), 0);

    auto outputs = events("task-output");
    ASSERT_GE(outputs.size(), 6u); // boundary, ready, message_started, 3 texts, turn_done
    EXPECT_EQ(outputs[0].payload.find("line")->as_string(), R"({"type":"ostley_run","reason":"launch","seq":0})");
    // Events must arrive in log order with seq counting from 0 without a gap, so position and seq
    // agree.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i].payload.find("seq")->as_u64(), i);
    // The closing event may not carry an older rev than the last output, or it would appear to
    // precede it.
    EXPECT_GE(done.find("rev")->as_u64(), outputs.back().payload.find("rev")->as_u64());
    EXPECT_EQ(read_text(tasks_folder() / "t1.exit"), "0\n");
    EXPECT_EQ(status_of("t1"), tasks::TaskStatus::Done);
    EXPECT_TRUE(tasks::collect_live_tasks(runtime()).empty());
    ASSERT_FALSE(notified().empty());
    EXPECT_TRUE(notified().back().ends_with(" — Done")) << notified().back();
    auto saved = parsed(read_text(home() / ".nestrel" / "ostley" / "tasks.json"));
    EXPECT_EQ(saved.find("tasks")->as_array().at(0).find("status")->as_string(), "done");
    // The run has to give its slot back when it ends, so no slot file may remain.
    for (auto const& file : std::filesystem::directory_iterator(home() / "slots"))
        EXPECT_FALSE(file.path().filename().string().starts_with("slot-")) << file.path();

    // A second run appends to the same log: its boundary says so, and only its own lines are sent.
    auto lines_before = log_lines(log_of("t1")).size();
    ASSERT_TRUE(call("run_task", spec("t1", "@stand-in finish", project.path().string())));
    // Counts the events, since the first run already left a task-done for the same id.
    wait_until([&] { return events("task-done").size() == 2; });
    auto second = events("task-output");
    // Events of both runs pile up in one list, so the size after the first run is the index of the
    // second run's first event.
    auto first_of_second = second.at(outputs.size()).payload;
    // Numbering goes on from the log and doesn't restart: after 7 lines, numbered 0 to 6, the new
    // boundary gets seq 7.
    EXPECT_EQ(first_of_second.find("line")->as_string(), fmt::format(R"({{"type":"ostley_run","reason":"continue","seq":{}}})", lines_before));
    EXPECT_EQ(first_of_second.find("seq")->as_u64(), lines_before);
}

TEST_F(TaskRunTest, ThePromptAttachmentsAndTheProjectsSecretsReachTheAgent)
{
    TempFolder project;
    shell::Project record;
    record.id = "p1";
    record.name = "P";
    // The record lists just the names; the values are stored one by one below. QUOTED holds quotes
    // and a backslash so that its JSON form differs from its raw form.
    record.secret_names = { "DB_URL", "PAYMENT_PROD_KEY", "PREVIEW_TOKEN", "QUOTED" };
    ASSERT_TRUE(shell::write_project(record));
    ASSERT_TRUE(signin::write_project_secret("p1", "DB_URL", "postgres://db"));
    ASSERT_TRUE(signin::write_project_secret("p1", "QUOTED", "say \"hi\" \\ there"));
    ASSERT_TRUE(signin::write_project_secret("p1", "PAYMENT_PROD_KEY", "sk"));
    ASSERT_TRUE(signin::write_project_secret("p1", "PREVIEW_TOKEN", signin::with_tier_header(signin::SecretTier::Preview, "pv")));

    // The leading comma lets these fields follow the ones that spec already puts in the object.
    auto extra = R"(,"projectId":"p1","attachments":[{"name":"note.txt","dataB64":"aGVsbG8="}])";
    ASSERT_TRUE(call("run_task", spec("t2", "@stand-in env", project.path().string(), extra)));
    wait_done("t2");
    auto env_line = wait_output("t2", "env");
    ASSERT_TRUE(env_line);
    auto event = parsed(env_line->payload.find("line")->as_string());
    // The injected secrets reach the agent, and neither its log nor the page gets them in clear: the
    // values the agent printed are replaced, also where they stand escaped inside a JSON string.
    auto const& env = *event.find("env");
    // A redacted value still proves delivery: the key is present, so the agent had the variable.
    // The two keys checked for absence never reached it, PAYMENT_PROD_KEY stored without a tier
    // header and PREVIEW_TOKEN with the Preview one.
    EXPECT_EQ(env.find("DB_URL")->string_or(""), "[REDACTED]");
    EXPECT_EQ(env.find("QUOTED")->string_or(""), "[REDACTED]");
    EXPECT_FALSE(env.find("PAYMENT_PROD_KEY"));
    EXPECT_FALSE(env.find("PREVIEW_TOKEN"));
    EXPECT_EQ(env.find("NESTREL_API_KEY")->string_or(""), "[REDACTED]");
    EXPECT_EQ(env.find("NESTREL_TASK_ID")->string_or(""), "t2");
    auto log = read_text(log_of("t2"));
    // The last literal is the escaped form, with a backslash before the quote, because that is how
    // the value would stand inside a JSON line of the log; a search for the raw form would miss
    // it.
    for (auto const* secret : { "postgres://db", "vmr_test_key_123", "say \\\"hi" })
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    EXPECT_EQ(env_line->payload.find("line")->as_string().find("postgres://db"), std::string::npos);

    auto const& message = *event.find("message");
    EXPECT_EQ(message.find("type")->string_or(""), "message");
    EXPECT_EQ(message.find("text")->string_or(""), "@stand-in env");
    auto const& attachments = message.find("attachments")->as_array();
    ASSERT_EQ(attachments.size(), 1u);
    auto staged = attachments[0].find("path")->as_string();
    // The attachment reaches the agent as a path to a staged file, which is resolved against the
    // project folder and must hold the decoded bytes.
    EXPECT_EQ(read_text(std::filesystem::path(project.path()) / staged), "hello");
}

TEST_F(TaskRunTest, AStartWaitsForAFreeSlotAndAStopEndsTheWaitOrTheRun)
{
    ScopedEnv one_slot("VEMRA_MAX_LIVE_AGENTS", "1");
    TempFolder project;
    ASSERT_TRUE(call("run_task", spec("a", "@stand-in hang", project.path().string())));
    // Task a must hold the one slot before the others start, or b could take it and never queue.
    ASSERT_TRUE(wait_output("a", "ready"));

    // The starts fill these through the pointers while the test goes on, so each may be read just
    // after its join.
    commands::Reply queued_reply, waiting_reply;
    auto queued = start(spec("b", "@stand-in finish", project.path().string()), &queued_reply);
    // Waiting for b's event before starting c fixes the order: the first queued event is b's, the
    // second c's.
    ASSERT_TRUE(wait_until([&] { return events("task-queued").size() == 1; }));
    auto cancelled = start(spec("c", "@stand-in finish", project.path().string()), &waiting_reply);
    ASSERT_TRUE(wait_until([&] { return events("task-queued").size() == 2; }));
    std::this_thread::sleep_for(2500ms); // several more attempts, no more events
    EXPECT_EQ(events("task-queued").size(), 2u);
    EXPECT_EQ(events("task-queued")[0].payload.find("reason")->string_or(""), "Waiting for a free agent slot");

    // A stop of a queued start ends it within about a second; a new task leaves no entry behind.
    auto stop_c = command("c", "r1", R"({"kind":"stop"})");
    EXPECT_EQ(stop_c.value_or(""), R"("stopped")");
    // The join returns just when the cancelled start has replied, which makes its reply ready to
    // read.
    cancelled.join();
    EXPECT_EQ(error_of(waiting_reply), "task cancelled during startup");
    EXPECT_FALSE(runtime().live_tasks.get("c"));

    // Stopping the running task frees its slot for the queued one.
    EXPECT_EQ(command("a", "r2", R"({"kind":"stop"})").value_or(""), R"("stopped")");
    auto done_a = wait_done("a");
    // The event reports -1 for a stop by the user, whatever code the process itself ended with;
    // the exit file keeps that other code.
    EXPECT_EQ(done_a.find("exit_code")->integer().value_or(-999), -1);
    EXPECT_EQ(status_of("a"), tasks::TaskStatus::Stopped);
    // The stop record has to be the log's last line, so nothing the agent printed may follow it.
    auto stop_record = log_lines(log_of("a")).back();
    EXPECT_EQ(stop_record.find("type")->string_or(""), "ostley_stop");
    EXPECT_EQ(stop_record.find("action")->string_or(""), "stop");
    EXPECT_NE(read_text(tasks_folder() / "a.exit"), "-1\n"); // the process's own code

    queued.join();
    EXPECT_TRUE(queued_reply) << queued_reply.error();
    // The third event is b's again with a null reason, which tells the page that its wait is over.
    // The cancelled c added none, or there would be four.
    auto queue_events = events("task-queued");
    ASSERT_EQ(queue_events.size(), 3u);
    EXPECT_EQ(queue_events[2].payload.find("task_id")->string_or(""), "b");
    EXPECT_TRUE(queue_events[2].payload.find("reason")->is_null());
    EXPECT_EQ(wait_done("b").find("exit_code")->integer().value_or(-999), 0);
}

TEST_F(TaskRunTest, AStopEndsTheAgentsWholeProcessTree)
{
    TempFolder project;
    ASSERT_TRUE(call("run_task", spec("tree", "@stand-in tree", project.path().string())));
    auto child_line = wait_output("tree", "child");
    ASSERT_TRUE(child_line);
    // The fallback -999 names no process, so a line without a pid makes the next check fail
    // instead of passing unnoticed.
    int child = static_cast<int>(parsed(child_line->payload.find("line")->as_string()).find("pid")->integer().value_or(-999));
    EXPECT_FALSE(process_gone(child));
    EXPECT_EQ(command("tree", "s1", R"({"kind":"stop"})").value_or(""), R"("stopped")");
    wait_done("tree");
    // The child isn't the test's own, so its end can't be joined and is polled for up to 5
    // seconds.
    EXPECT_TRUE(wait_until([&] { return process_gone(child); }, 5s));
    // Children inherit the environment, so searching for the task's id also finds descendants
    // whose pids were never printed.
    EXPECT_TRUE(processes_with_env("NESTREL_TASK_ID=tree").empty());
    // A second stop of the ended task is still answered from the first.
    EXPECT_EQ(command("tree", "s1", R"({"kind":"stop"})").value_or(""), R"("stopped")");
}

TEST_F(TaskRunTest, ApprovalsAreCheckedAgainstTheOpenRequestAndDeliveredOnce)
{
    TempFolder project;
    ASSERT_TRUE(call("run_task", spec("perm", "@stand-in permission", project.path().string())));
    auto permission = wait_output("perm", "permission");
    ASSERT_TRUE(permission);
    // The seq of the permission line doubles as the id that an approval must name.
    auto seq = permission->payload.find("seq")->as_u64();
    // The output event and the status are awaited separately, as seeing the line doesn't prove
    // that the status has changed yet.
    ASSERT_TRUE(wait_until([&] { return status_of("perm") == tasks::TaskStatus::NeedsYou; }));
    ASSERT_TRUE(wait_until([&] { return !notified().empty(); }));
    EXPECT_TRUE(notified().front().ends_with(" — Needs approval")) << notified().front();

    auto approve = [&](std::string const& request, std::uint64_t id, std::string const& answer) {
        return command("perm", request, fmt::format(R"({{"kind":"approve","permId":{},"answer":"{}"}})", id, answer));
    };
    // These three refusals must leave the request open, since x2 still succeeds. The boundary line
    // holds seq 0, so the permission's seq is at least 1 and seq - 1 can't wrap.
    EXPECT_EQ(error_of(approve("x0", seq, "maybe")), "unknown answer: maybe");
    EXPECT_EQ(error_of(approve("x1", seq - 1, "allow")), "Already answered in another window");
    EXPECT_EQ(error_of(approve("", seq, "allow")), "missing request id");
    EXPECT_EQ(approve("x2", seq, "allow").value_or(""), R"("sent")");
    EXPECT_EQ(approve("x2", seq, "allow").value_or(""), R"("sent")"); // remembered, not sent again
    EXPECT_EQ(wait_done("perm").find("exit_code")->integer().value_or(-999), 0);
    auto lines = log_lines(log_of("perm"));
    // Two calls with x2 were answered with sent, yet the log holds one approval and one tool
    // result: the repeat got the remembered outcome.
    EXPECT_EQ(count_type(lines, "ostley_perm"), 1u);
    EXPECT_EQ(count_type(lines, "tool_result"), 1u);
    // A new request id isn't remembered, so it is checked against the open request, which is gone;
    // that reason is given even though the task has ended.
    EXPECT_EQ(error_of(approve("x3", seq, "allow")), "Already answered in another window");
}

TEST_F(TaskRunTest, AnswersRepliesAndMergesAreGuardedByTheTasksState)
{
    TempFolder project;
    ASSERT_TRUE(call("run_task", spec("dec", "@stand-in decision", project.path().string())));
    ASSERT_TRUE(wait_output("dec", "decision_required"));
    ASSERT_TRUE(wait_until([&] { return status_of("dec") == tasks::TaskStatus::NeedsYou; }));

    // Each set of fields starts with a comma, because it follows decisionId inside the object.
    auto answer = [&](std::string const& request, std::string const& fields) {
        return command("dec", request, fmt::format(R"({{"kind":"answer","decisionId":"d1"{}}})", fields));
    };
    struct Case {
        std::string fields;
        std::string error;
    };
    // Choices count from 0: 1 is accepted further down while 2 is out of range. The typed answer
    // of 1001 characters is one over the limit. The cases share the id a-bad and still get
    // different errors, so a refused answer isn't remembered under its request id.
    for (auto const& [fields, error] : std::vector<Case> {
             { R"(,"other":"   ")", "Pick an option or type your own answer" },
             { R"(,"choice":[2])", "That choice isn't one of the options" },
             { R"(,"choice":[1,1])", "An option was picked more than once" },
             { R"(,"choice":[0,1])", "This question takes one option" },
             { fmt::format(R"(,"other":"{}")", std::string(1001, 'x')), "Your answer is longer than 1000 characters" },
         })
        EXPECT_EQ(error_of(answer("a-bad", fields)), error) << fields;
    // A decision id that was never asked is refused just like one already answered.
    EXPECT_EQ(error_of(command("dec", "a0", R"({"kind":"answer","decisionId":"nope","choice":[0]})")),
        "E_STALE_DECISION: This decision was already answered");
    EXPECT_EQ(error_of(command("dec", "m0", R"({"kind":"merge","revision":0,"head":"h","base":"b"})")),
        "Wait for the task to finish before merging");
    EXPECT_EQ(answer("a1", R"(,"choice":[1])").value_or(""), R"("sent")");
    // The agent must confirm the first answer before the second is sent, so that a2 meets a
    // settled decision.
    ASSERT_TRUE(wait_output("dec", "decision_made"));
    EXPECT_EQ(error_of(answer("a2", R"(,"choice":[0])")), "E_STALE_DECISION: This decision was already answered");

    // A reply belongs to a task between turns, so the test waits for the answered turn to end.
    ASSERT_TRUE(wait_until([&] { return status_of("dec") == tasks::TaskStatus::Waiting; }));
    EXPECT_EQ(error_of(command("dec", "r0", R"({"kind":"reply","text":"more","effort":"medium"})")), "unknown effort: medium");
    EXPECT_EQ(command("dec", "r1", R"({"kind":"reply","text":"more","effort":"light"})").value_or(""), R"("sent")");
    // One turn_done ends the turn with the decision and the second the turn started by the reply;
    // r0 was refused for its effort and started none.
    ASSERT_TRUE(wait_until([&] { return count_type(log_lines(log_of("dec")), "turn_done") == 2; }));
    EXPECT_EQ(command("dec", "c1", R"({"kind":"continue"})").value_or(""), R"("sent")");
    EXPECT_EQ(command("dec", "s1", R"({"kind":"stop"})").value_or(""), R"("stopped")");
    wait_done("dec");

    auto lines = log_lines(log_of("dec"));
    EXPECT_EQ(count_type(lines, "ostley_decision"), 1u);
    EXPECT_EQ(count_type(lines, "ostley_user"), 1u);
    EXPECT_EQ(count_type(lines, "ostley_continue"), 1u);
    // After the end a reply is refused for the status, while a merge gets past that check and is
    // refused for its revision.
    EXPECT_EQ(error_of(command("dec", "r2", R"({"kind":"reply","text":"late"})")), "This task isn't running any more");
    EXPECT_EQ(error_of(command("dec", "m1", R"({"kind":"merge","revision":0,"head":"h","base":"b"})")),
        "This task changed since you looked — review the latest changes");
    std::uint64_t revision = 0;
    {
        // The revision is read under the cell's mutex because other threads may update the task.
        // The block ends the lock before the next command works on the same task.
        auto cell = runtime().live_tasks.get("dec");
        std::lock_guard lock(cell->mutex);
        revision = cell->task.attention.revision;
    }
    // With the current revision the stale check passes, which brings out the next refusal: a
    // shared task has no copy to merge.
    EXPECT_EQ(error_of(command("dec", "m2", fmt::format(R"({{"kind":"merge","revision":{},"head":"h","base":"b"}})", revision))),
        "Nothing to merge — this task worked directly in the folder");

    // A discard of a task that worked in the folder leaves the folder and drops the task.
    std::filesystem::create_directories(project.path() / "kept");
    EXPECT_EQ(command("dec", "d1", R"({"kind":"discard"})").value_or(""), R"("discarded")");
    EXPECT_TRUE(std::filesystem::exists(project.path() / "kept"));
    EXPECT_FALSE(runtime().live_tasks.get("dec"));
    EXPECT_EQ(events("task-removed").size(), 1u);
    // The discarded task has no entry any more, so a new request finds nothing to act on; an id
    // with a space is refused for its form instead.
    EXPECT_EQ(error_of(command("dec", "d2", R"({"kind":"discard"})")), "This task isn't running any more");
    EXPECT_EQ(error_of(command("bad id", "d3", R"({"kind":"discard"})")), "invalid task id");
}

TEST_F(TaskRunTest, AWorktreeTaskRunsInItsOwnCopyAndRecordsItsEnd)
{
    ostley::testing::GitRepo repo;
    // The spaces around the title are there to be trimmed: both the saved prompt and the live one
    // must read Greeting.
    auto args = spec("wt1", "@stand-in finish", repo.text(), R"(,"isolation":"worktree","title":"  Greeting  ")");
    auto reply = call("run_task", args);
    ASSERT_TRUE(reply) << reply.error();
    auto info = parsed(*reply);
    EXPECT_EQ(info.find("isolation")->as_string(), "worktree");
    EXPECT_TRUE(info.find("branch")->as_string().starts_with("nestrel/"));
    auto workspace = info.find("workspace")->as_string();
    EXPECT_TRUE(workspace.starts_with(repo.text() + "/.nestrel/worktrees/"));
    wait_done("wt1");
    // The suffix is added to the workspace path itself, so the record lies beside the copy and not
    // among its files.
    auto meta = parsed(read_text(workspace + ".task.json"));
    EXPECT_EQ(meta.find("status")->as_string(), "done");
    EXPECT_EQ(meta.find("prompt")->as_string(), "Greeting");
    {
        auto cell = runtime().live_tasks.get("wt1");
        std::lock_guard lock(cell->mutex);
        // The live entry must agree with the reply on the branch, and its prompt is the title, not
        // the text sent to the agent.
        EXPECT_EQ(cell->task.live.prompt, "Greeting");
        EXPECT_EQ(cell->task.live.branch, info.find("branch")->as_string());
    }

    ostley::testing::GitRepo empty(ostley::testing::GitRepo::Start::NoCommits);
    auto refused = call("run_task", spec("wt2", "@stand-in finish", empty.text(), R"(,"isolation":"worktree")"));
    EXPECT_EQ(error_of(refused), "This project has no commits yet, so Vemra can't make an isolated copy of it. Create an initial "
                                    "commit, or work directly in the folder.");
    // The refusal comes before any copy exists, and no entry may stay behind under the id.
    EXPECT_FALSE(runtime().live_tasks.get("wt2"));
}

TEST_F(TaskRunTest, SpecsThatCannotStartChangeNothingOrAreCleanedUp)
{
    TempFolder project;
    // The first id is refused for its 65 characters, the second for its dot.
    EXPECT_EQ(error_of(call("run_task", spec(std::string(65, 'a'), "x", project.path().string()))), "invalid task id");
    EXPECT_EQ(error_of(call("run_task", spec("a.b", "x", project.path().string()))), "invalid task id");
    // This folder is never created, so the start fails on the workspace before an agent runs.
    auto gone = (project.path() / "gone").string();
    EXPECT_EQ(error_of(call("run_task", spec("missing", "x", gone))),
        fmt::format("workspace no longer exists: {} — its worktree was likely merged or removed; reopen the project from the folder to "
                    "start a fresh session",
            gone));
    EXPECT_FALSE(runtime().live_tasks.get("missing"));

    // Staging fails after the agent was started: the agent and everything it started are ended.
    auto extra = R"(,"attachments":[{"path":"/nonexistent/file.txt"}])";
    auto failed = call("run_task", spec("late", "@stand-in hang", project.path().string(), extra));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(runtime().live_tasks.get("late"));
    // Checked at once and without polling: the processes must have ended by the time the failed
    // call replies.
    EXPECT_TRUE(processes_with_env("NESTREL_TASK_ID=late").empty());
    EXPECT_TRUE(call("run_task", spec("late", "@stand-in finish", project.path().string()))); // the id is free again
    wait_done("late");
}

TEST_F(TaskRunTest, AQuitPausesRunningTasksAndTheirEndDoesNotUndoIt)
{
    TempFolder project;
    ASSERT_TRUE(call("run_task", spec("q1", "@stand-in hang", project.path().string())));
    ASSERT_TRUE(call("run_task", spec("q2", "@stand-in hang", project.path().string())));
    ASSERT_TRUE(wait_output("q1", "ready"));
    // Both agents must be up before the quit, so that it meets two running tasks and no start in
    // progress.
    ASSERT_TRUE(wait_output("q2", "ready"));
    // Called directly and not as a stop command, so the cause is Quit and the tasks end Paused,
    // where a user's stop would leave them Stopped.
    tasks::stop_live_tasks(runtime(), tasks::PauseCause::Quit);
    for (auto const* id : { "q1", "q2" }) {
        auto done = wait_done(id);
        // The ended process still reports its own end afterwards; the event must carry 75 and the
        // quit cause, and the status must stay Paused instead of turning into Failed.
        EXPECT_EQ(done.find("exit_code")->integer().value_or(-999), 75);
        EXPECT_EQ(done.find("pause")->find("cause")->as_string(), "quit");
        EXPECT_EQ(status_of(id), tasks::TaskStatus::Paused);
    }
    // The saved table must show the pause as well, since the next start restores the tasks from
    // it.
    auto saved = parsed(read_text(home() / ".nestrel" / "ostley" / "tasks.json"));
    for (auto const& entry : saved.find("tasks")->as_array())
        EXPECT_EQ(entry.find("status")->as_string(), "paused");
}
