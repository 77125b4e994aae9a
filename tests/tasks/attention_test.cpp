/*
 * Feeds single lines of an agent's JSON output to an AttentionState and checks how the status, the
 * open requests and the last reply follow from them. parse_agent_question folds one line into the
 * state and answers whether it changed; apply_agent_line also answers the status before and after
 * and a notification. record_agent_exit then settles the status from the exit code and from what
 * the lines and the user left in the state. The order of lines matters, because the same line can
 * mean something else in another status. The last tests turn a run's end or a status change into
 * the kind and text shown to the user.
 */
#include "tasks/attention.h"

#include <gtest/gtest.h>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Feeds lines numbered from `first_seq` and answers what each one returned.
std::vector<bool> feed(AttentionState& state, std::initializer_list<std::string_view> lines, std::uint64_t first_seq = 0)
{
    // One entry per line, in order, so a test can compare the whole run at once.
    std::vector<bool> changed;
    std::uint64_t seq = first_seq;
    for (auto line : lines)
        changed.push_back(parse_agent_question(state, line, seq++));
    return changed;
}

// These lines are shared by several tests, so a change to an id, a text or the options here also
// changes the values expected further down.
constexpr std::string_view Ready = R"({"type":"ready","session":"s1"})";
constexpr std::string_view Started = R"({"type":"message_started"})";
constexpr std::string_view Permission = R"({"type":"permission","tool":"bash","input":{"command":"ls"}})";
// Its permId is 12, yet the tests expect it to close requests that came in under other line
// numbers, such as 4 in the first test.
constexpr std::string_view PermEcho = R"({"answer":"allow","permId":12,"type":"ostley_perm"})";
constexpr std::string_view Decision = R"({"type":"decision_required","id":"d1","question":"Which one?","options":["a","b"],"multiSelect":false})";
// The text is a plain statement with no question or offer, which is why the notification expected
// for it is a bare Done without detail.
constexpr std::string_view CleanTurn = R"({"type":"turn_done","complete":true,"text":"All done."})";

// Turns a summary into "kind: text", or the kind alone when the text is empty, so that a whole
// expectation fits into one string of a table.
std::string summary_text(std::optional<sessions::LineSummary> const& summary)
{
    if (!summary)
        return "<none>";
    // Indexed by the number of the enum value, so the names must stand in the enum's order; a kind
    // beyond these seven would read past the end.
    static constexpr std::string_view Kinds[] = { "approval", "decision", "unfinished", "question", "suggestion", "done", "failed" };
    return std::string(Kinds[int(summary->kind)]) + (summary->text.empty() ? "" : ": " + summary->text);
}

}

TEST(AttentionState, FollowsTheAgentThroughATurn)
{
    // A fresh state is already Running at revision 0, so the first three lines of the table change
    // nothing.
    AttentionState state;
    // The last three fields hold what is expected once the line has been taken in.
    struct Step {
        std::string_view line;
        bool changed;
        TaskStatus status;
        std::uint64_t revision;
    };
    // The return value and the revision are separate: the permission echo answers true and moves
    // the task back to Running, yet the revision stays at 2. A decision closes only by its own id,
    // so "other" leaves it open and "d1" raises the revision from 3 to 4. After a turn the user's
    // own message leaves the task Waiting; it is the agent's next message_started that makes it
    // Running again.
    Step const steps[] = {
        { Ready, false, TaskStatus::Running, 0 },
        { Started, false, TaskStatus::Running, 0 },
        { R"({"type":"text","text":"Looking."})", false, TaskStatus::Running, 0 },
        { R"({"type":"tool","id":"t1","name":"bash","input":{}})", true, TaskStatus::Running, 1 }, // a tool always counts
        { Permission, true, TaskStatus::NeedsYou, 2 },
        { PermEcho, true, TaskStatus::Running, 2 }, // the approve action counted it already
        { Decision, true, TaskStatus::NeedsYou, 3 },
        { R"({"type":"decision_made","id":"other"})", false, TaskStatus::NeedsYou, 3 },
        { R"({"type":"text","text":" Still here."})", false, TaskStatus::NeedsYou, 3 }, // the decision is still open
        { R"({"type":"decision_made","id":"d1"})", true, TaskStatus::Running, 4 },
        { CleanTurn, true, TaskStatus::Waiting, 5 },
        { R"({"text":"next","type":"ostley_user"})", false, TaskStatus::Waiting, 5 },
        { Started, true, TaskStatus::Running, 6 },
    };
    // Counting from 0 gives the permission line number 4.
    std::uint64_t seq = 0;
    for (auto const& step : steps) {
        EXPECT_EQ(parse_agent_question(state, step.line, seq++), step.changed) << step.line;
        EXPECT_EQ(state.status, step.status) << step.line;
        EXPECT_EQ(state.revision, step.revision) << step.line;
    }
    // The reply comes from the turn_done line's own text, not from the text streamed before it,
    // and the buffer is empty once the next message has started.
    EXPECT_EQ(state.last_reply, "All done.");
    EXPECT_TRUE(state.reply_buffer.empty());
}

TEST(AttentionState, PermissionIsNamedByItsLineNumber)
{
    AttentionState state;
    feed(state, { Started, Permission }, 11);
    EXPECT_EQ(state.pending_perm, 12u);
    EXPECT_EQ(state.status, TaskStatus::NeedsYou);
    // A second request replaces the first: a change the page must see.
    EXPECT_TRUE(parse_agent_question(state, Permission, 20));
    // The status was NeedsYou before and after, so the change reported above comes from the new
    // number alone.
    EXPECT_EQ(state.pending_perm, 20u);
    // Ordinary text from the agent shows that it went on, so the permission is dropped. An open
    // decision is not dropped by text; it waits for its id.
    EXPECT_TRUE(parse_agent_question(state, R"({"type":"text","text":"x"})", 21));
    EXPECT_FALSE(state.pending_perm);
    EXPECT_EQ(state.status, TaskStatus::Running);
}

TEST(AttentionState, DecisionsOpenReplaceAndCloseByTheirIds)
{
    // The questions are kept in the order in which they came, so d1 stays at index 0 and d2 joins
    // at index 1.
    AttentionState state;
    EXPECT_TRUE(parse_agent_question(state, Decision, 0));
    ASSERT_EQ(state.pending_questions.size(), 1u);
    // The count is the length of the options array, here a and b.
    EXPECT_EQ(state.pending_questions[0].option_count, 2u);

    // The same id again replaces the option count; no count change, no status change: nothing new.
    EXPECT_FALSE(parse_agent_question(state, R"({"type":"decision_required","id":"d1","options":["a","b","c"],"multiSelect":true})", 1));
    ASSERT_EQ(state.pending_questions.size(), 1u);
    EXPECT_EQ(state.pending_questions[0].option_count, 3u);
    EXPECT_TRUE(state.pending_questions[0].multi_select);

    // Fields of the wrong type do not reject the question: options that are no array count as 0,
    // and a multiSelect that is no boolean counts as false.
    EXPECT_TRUE(parse_agent_question(state, R"({"type":"decision_required","id":"d2","options":"many","multiSelect":"yes"})", 2));
    ASSERT_EQ(state.pending_questions.size(), 2u);
    EXPECT_EQ(state.pending_questions[1].option_count, 0u);
    EXPECT_FALSE(state.pending_questions[1].multi_select);

    // An auto-answered decision closes the open question with its id.
    EXPECT_TRUE(parse_agent_question(state, R"({"type":"decision_required","id":"d1","autoAnswer":true})", 3));
    // Closing d1 takes the count from 2 to 1, which is a change even though d2 still holds the
    // task at NeedsYou. Only when d2 closes too does it return to Running.
    EXPECT_EQ(state.pending_questions.size(), 1u);
    EXPECT_EQ(state.status, TaskStatus::NeedsYou);
    EXPECT_TRUE(parse_agent_question(state, R"({"type":"decision_required","id":"d2","autoAnswer":true})", 4));
    EXPECT_EQ(state.status, TaskStatus::Running);

    // Without an id a decision is not tracked.
    EXPECT_FALSE(parse_agent_question(state, R"({"type":"decision_required","id":7,"options":[1]})", 5));
    // The id 7 is a number and not a string, so it counts as no id and the line opened nothing.
    EXPECT_EQ(state.status, TaskStatus::Running);
}

TEST(AttentionState, LastReplyOfATurn)
{
    // Feeds the lines of one turn and names the reply that must be left at its end.
    struct Case {
        std::vector<std::string_view> lines;
        std::string last_reply;
        bool turn_error;
    };
    // The reply is chosen in a fixed order: the headline of an incomplete turn, then the text of
    // the turn_done line, then the streamed buffer. A value of spaces alone is passed over, so "
    // " falls back to "streamed". Streamed pieces are joined as they are: "Hello " and "there."
    // give "Hello there.". An incomplete turn alone is no error; turn_error is expected only where
    // stopKind is "error".
    Case const cases[] = {
        { { R"({"type":"text","text":"Hello "})", R"({"type":"text","text":"there."})", R"({"type":"turn_done","complete":true})" },
            "Hello there.", false },
        { { R"({"type":"text","text":"streamed"})", R"({"type":"turn_done","complete":true,"text":"final"})" }, "final", false },
        { { R"({"type":"text","text":"streamed"})", R"({"type":"turn_done","complete":true,"text":"   "})" }, "streamed", false },
        { { R"({"type":"text","text":"partial"})",
              R"({"type":"turn_done","complete":false,"stopKind":"error","headline":"The gateway returned an error."})" },
            "The gateway returned an error.", true },
        // The headline counts only for an incomplete turn.
        { { R"({"type":"turn_done","complete":true,"headline":"Headline","text":"Text"})" }, "Text", false },
        { { R"({"type":"turn_done","complete":false,"headline":"  ","text":"Text"})" }, "Text", false },
        // Each new message or run starts the buffer afresh.
        { { R"({"type":"text","text":"old"})", R"({"type":"ostley_run","at":1})", R"({"type":"text","text":"new"})",
              R"({"type":"turn_done"})" },
            "new", false },
        { { R"({"type":"text","text":"old"})", R"({"type":"ostley_continue"})", R"({"type":"turn_done"})" }, "", false },
    };
    for (auto const& c : cases) {
        // Each case needs its own state, or the reply of one turn could pass for that of the next.
        AttentionState state;
        for (auto line : c.lines)
            parse_agent_question(state, line, 0);
        EXPECT_EQ(state.last_reply, c.last_reply) << c.lines.back();
        EXPECT_EQ(state.turn_error, c.turn_error) << c.lines.back();
        // Even a turn that ended in an error leaves the task Waiting; Failed is decided later,
        // when the process exits.
        EXPECT_EQ(state.status, TaskStatus::Waiting);
    }
}

TEST(AttentionState, ReplyBufferStopsGrowingPastItsLimit)
{
    AttentionState state;
    // Three chunks of 5000 would make 15000 characters, but only 10000 may remain.
    std::string chunk(5000, 'a');
    // The JSON is put together by hand, which works because the letter a needs no escaping.
    std::string line = R"({"type":"text","text":")" + chunk + R"("})";
    for (int i = 0; i < 3; ++i)
        parse_agent_question(state, line, 0);
    EXPECT_EQ(state.reply_buffer.size(), 10000u); // the second chunk still went in, the third did not
}

TEST(AttentionState, LinesAfterTheEndChangeNothing)
{
    // Lines of these four kinds would each change a Running task. Once the status is Done they
    // must answer false and leave both status and revision alone.
    AttentionState state;
    state.status = TaskStatus::Done;
    state.revision = 7;
    auto changed = feed(state, { Permission, Decision, R"({"type":"tool"})", CleanTurn });
    EXPECT_EQ(changed, (std::vector<bool> { false, false, false, false }));
    EXPECT_EQ(state.status, TaskStatus::Done);
    EXPECT_EQ(state.revision, 7u);
}

TEST(AttentionState, UnpairedSurrogateLineStillCounts)
{
    // In the raw string the backslash survives, so the parser itself meets the escape of a high
    // surrogate with no low one after it. The line must still be read as a permission and not be
    // dropped as bad JSON.
    AttentionState state;
    EXPECT_TRUE(parse_agent_question(state, R"({"type":"permission","note":"\ud83d"})", 3));
    EXPECT_EQ(state.pending_perm, 3u);
}

namespace {

// Fields up to stopping describe the situation before the exit; status, pause and stop_cause are
// what it must lead to. A pause or stop_cause left out means that none may be set. The cases name
// their fields, and C++ requires those names in the order of declaration, so reordering the fields
// breaks the table.
struct ExitCase {
    std::string_view name;
    // Anything but Running is written into the state by hand after the lines have been fed.
    TaskStatus before { TaskStatus::Running };
    std::vector<std::string_view> lines;
    std::uint32_t code { 0 };
    std::optional<PauseCause> pause_request;
    bool stopping { false };
    TaskStatus status;
    std::optional<PauseCause> pause;
    std::optional<TaskStopCause> stop_cause;
};

}

// Runs each case through record_agent_exit and checks the settled status, its cause and the fields
// an exit must clear.
TEST(AttentionState, ExitSettlesTheStatus)
{
    // The cases fix which reason wins. A pause request beats stopping, as in "paused at quit", and
    // stopping beats exit code 75. Code 75 takes the cause of an earlier paused line, or Network
    // if that is missing or unknown. Code 137, which is 128 + 9, counts as a signal and pauses the
    // task, while 160 fails it. Exit 1 fails a running task, but after a clean turn it only
    // interrupts it. The notice of a session open elsewhere counts in plain text, not inside the
    // text of a JSON line, and a new run clears a busy session.
    ExitCase const cases[] = {
        { .name = "clean exit", .code = 0, .status = TaskStatus::Done },
        { .name = "exit 1 while running", .code = 1, .status = TaskStatus::Failed },
        { .name = "exit 1 after a clean turn", .lines = { CleanTurn }, .code = 1, .status = TaskStatus::Paused,
            .pause = PauseCause::Interrupted },
        { .name = "exit 1 after an error turn", .lines = { R"({"type":"turn_done","complete":false,"stopKind":"error"})" },
            .code = 1, .status = TaskStatus::Failed },
        { .name = "exit 0 after a clean turn", .lines = { CleanTurn }, .code = 0, .status = TaskStatus::Done },
        { .name = "pause with hint", .lines = { R"({"type":"paused","cause":"idle"})" }, .code = 75, .status = TaskStatus::Paused,
            .pause = PauseCause::Idle },
        { .name = "pause without hint", .code = 75, .status = TaskStatus::Paused, .pause = PauseCause::Network },
        { .name = "pause with an unknown cause", .lines = { R"({"type":"paused","cause":"tea"})" }, .code = 75,
            .status = TaskStatus::Paused, .pause = PauseCause::Network },
        { .name = "ended by a signal", .code = 137, .status = TaskStatus::Paused, .pause = PauseCause::Interrupted },
        { .name = "code 160 is no signal", .code = 160, .status = TaskStatus::Failed },
        { .name = "code unknown", .code = UnknownExitCode, .status = TaskStatus::Paused, .pause = PauseCause::Interrupted },
        { .name = "ended by Ctrl+C", .code = 0xC000013A, .status = TaskStatus::Paused, .pause = PauseCause::Interrupted },
        { .name = "stopped by the user", .code = 0, .stopping = true, .status = TaskStatus::Stopped },
        { .name = "stopped, then exit 75", .code = 75, .stopping = true, .status = TaskStatus::Stopped },
        { .name = "paused at quit", .code = UnknownExitCode, .pause_request = PauseCause::Quit, .stopping = true,
            .status = TaskStatus::Paused, .pause = PauseCause::Quit },
        { .name = "session open elsewhere", .lines = { "  \u2717\u2717 Session is open on laptop-2" }, .code = 1,
            .status = TaskStatus::Stopped, .stop_cause = TaskStopCause::User },
        { .name = "session busy event", .lines = { R"({"type":"session_busy"})" }, .code = 2, .status = TaskStatus::Stopped,
            .stop_cause = TaskStopCause::User },
        { .name = "busy cleared by a new run", .lines = { R"({"type":"session_busy"})", R"({"type":"ostley_run"})" }, .code = 2,
            .status = TaskStatus::Failed },
        { .name = "a JSON line mentioning the session is not the notice", .lines = { R"({"type":"","text":"Session is open "})" },
            .code = 1, .status = TaskStatus::Failed },
        { .name = "merged stays", .before = TaskStatus::Merged, .code = 1, .status = TaskStatus::Merged },
        { .name = "discarded stays", .before = TaskStatus::Discarded, .code = 0, .status = TaskStatus::Discarded },
    };
    for (auto const& c : cases) {
        AttentionState state;
        for (auto line : c.lines)
            parse_agent_question(state, line, 0);
        if (c.before != TaskStatus::Running)
            state.status = c.before;
        // Both are set from outside the agent's output, so no line in the table could produce
        // them.
        state.pause_request = c.pause_request;
        state.stopping = c.stopping;
        // Set in every case, whatever its lines did, so that the checks below can tell whether the
        // exit cleared them.
        state.pending_perm = 4;
        state.pausing = true;
        // Taken after the lines, because CleanTurn has already raised the revision; only the step
        // made by the exit is compared.
        auto revision = state.revision;
        // The last argument is the time of the exit, which must come back as the time of the
        // pause.
        record_agent_exit(state, c.code, 1234);
        EXPECT_EQ(state.status, c.status) << c.name;
        if (c.pause) {
            // The cause is read through the optional next, so a missing pause must end the test
            // here.
            ASSERT_TRUE(state.pause) << c.name;
            EXPECT_EQ(state.pause->cause, *c.pause) << c.name;
            EXPECT_EQ(state.pause->at, 1234u) << c.name;
        } else {
            EXPECT_FALSE(state.pause) << c.name;
        }
        EXPECT_EQ(state.stop_cause, c.stop_cause) << c.name;
        // Merged and Discarded are final: the exit leaves status and revision alone and even keeps
        // the pending permission. In the other cases the revision rises by exactly one and the
        // pending permission is gone.
        bool settled = c.before == TaskStatus::Running;
        EXPECT_EQ(state.revision, revision + (settled ? 1 : 0)) << c.name;
        EXPECT_EQ(state.pending_perm.has_value(), !settled) << c.name;
        if (settled) {
            EXPECT_FALSE(state.pausing || state.pause_request || state.pause_hint) << c.name;
        }
    }
}

TEST(AttentionState, PauseClearsAStopCause)
{
    AttentionState state;
    // A cause left from an earlier stop must not remain beside the new Paused status.
    state.stop_cause = TaskStopCause::User;
    record_agent_exit(state, PausedExitCode, 5);
    EXPECT_EQ(state.status, TaskStatus::Paused);
    EXPECT_FALSE(state.stop_cause);
}

// Checks what apply_agent_line reports for each line while one state runs through five turns.
TEST(AttentionState, LineEffectsCarryTheNotification)
{
    using shell::AttentionKind;
    struct Step {
        std::string_view line;
        TaskStatus after;
        std::optional<AttentionKind> kind;
        std::string_view detail;
    };
    // Where kind is empty, the line must not notify. A turn_done without text takes its offer from
    // the streamed reply, and only the offer, not "Tests pass.", becomes the detail. The headline
    // "ran out of steps" is capitalised and followed by advice, while an error turn without a
    // headline has no detail at all.
    Step const steps[] = {
        { Started, TaskStatus::Running, std::nullopt, "" },
        { R"({"type":"permission","toolName":"bash","input":{"command":"npm test"}})", TaskStatus::NeedsYou, AttentionKind::NeedsApproval,
            "run: npm test" },
        { PermEcho, TaskStatus::Running, std::nullopt, "" },
        { Decision, TaskStatus::NeedsYou, AttentionKind::NeedsDecision, "Which one?" },
        { R"({"type":"decision_made","id":"d1"})", TaskStatus::Running, std::nullopt, "" },
        { R"({"type":"text","text":"Tests pass. Want me to also update the docs?"})", TaskStatus::Running, std::nullopt, "" },
        { R"({"type":"turn_done","complete":true})", TaskStatus::Waiting, AttentionKind::DoneSuggestion, "Want me to also update the docs?" },
        { Started, TaskStatus::Running, std::nullopt, "" },
        { R"({"type":"turn_done","complete":false,"headline":"ran out of steps"})", TaskStatus::Waiting, AttentionKind::YourTurn,
            "Ran out of steps, so the task may not be finished. Tell the agent to keep going, or give new instructions." },
        { Started, TaskStatus::Running, std::nullopt, "" },
        { R"({"type":"turn_done","complete":false,"stopKind":"error"})", TaskStatus::Waiting, AttentionKind::Failed, "" },
        { Started, TaskStatus::Running, std::nullopt, "" },
        { CleanTurn, TaskStatus::Waiting, AttentionKind::Done, "" },
    };
    AttentionState state;
    std::uint64_t seq = 0;
    for (auto const& step : steps) {
        // Read before the call, since apply_agent_line changes the state in place.
        auto before = state.status;
        auto effect = apply_agent_line(state, step.line, seq++);
        EXPECT_EQ(effect.before, before) << step.line;
        EXPECT_EQ(effect.after, step.after) << step.line;
        // This equality suits the lines of this table, none of which changes the state without
        // moving the status; a tool line does so in the first test.
        EXPECT_EQ(effect.changed, before != step.after) << step.line;
        // Also guards the two reads through the optional below.
        ASSERT_EQ(effect.attention.has_value(), step.kind.has_value()) << step.line;
        if (step.kind) {
            EXPECT_EQ(effect.attention->kind, *step.kind) << step.line;
            EXPECT_EQ(effect.attention->detail, step.detail) << step.line;
        }
    }
}

TEST(AttentionState, RunEndNotifiesDoneAndFailedOnly)
{
    using shell::AttentionKind;
    // A run's end is announced only for Done and Failed, and a run that ended without any status
    // counts as failed. Stopped, paused and merged tasks stay silent.
    EXPECT_EQ(run_end_attention(TaskStatus::Done)->kind, AttentionKind::Done);
    EXPECT_EQ(run_end_attention(TaskStatus::Failed)->kind, AttentionKind::Failed);
    EXPECT_EQ(run_end_attention(std::nullopt)->kind, AttentionKind::Failed);
    for (auto status : { TaskStatus::Stopped, TaskStatus::Paused, TaskStatus::Merged, TaskStatus::Running })
        EXPECT_FALSE(run_end_attention(status));
}

TEST(AgentLineSummary, NamesWhatTheAgentNowNeeds)
{
    constexpr std::string_view AskDecision = R"({"type":"decision_required","id":"d1","question":"Which   one\nshould I pick?","options":["a","b"]})";
    // An answered decision asks the user nothing. If the task needs the user all the same, the
    // summary falls back to an approval, and as the line names no tool its text is "use a tool".
    constexpr std::string_view AutoDecision = R"({"type":"decision_required","id":"d1","question":"Which?","autoAnswer":true})";
    constexpr std::string_view AskPermission = R"({"type":"permission","toolName":"bash","input":{"command":"rm -rf build"}})";
    constexpr std::string_view EndOfTurn = R"({"type":"turn_done","complete":true})";
    // Here last_turn is the reply of the finished turn, given by hand because the function takes
    // no state.
    struct Case {
        TaskStatus before;
        TaskStatus after;
        std::string_view line;
        std::string_view last_turn;
        std::string expected;
    };
    // A summary needs a move into NeedsYou or Waiting: the same permission line gives one from
    // Running but none from NeedsYou. At the end of a turn the reply decides: an offer such as
    // "Want me to" is a suggestion, "Should I" is a question, and a plain statement is done. An
    // empty headline is replaced by a general sentence.
    Case const cases[] = {
        { TaskStatus::Running, TaskStatus::NeedsYou, AskDecision, "", "decision: Which one should I pick?" },
        { TaskStatus::Running, TaskStatus::NeedsYou, AutoDecision, "", "approval: use a tool" },
        { TaskStatus::Running, TaskStatus::NeedsYou, AskPermission, "", "approval: run: rm -rf build" },
        { TaskStatus::NeedsYou, TaskStatus::NeedsYou, AskPermission, "", "<none>" },
        { TaskStatus::Running, TaskStatus::Waiting, R"({"type":"turn_done","complete":false,"stopKind":"error"})", "", "failed" },
        { TaskStatus::Running, TaskStatus::Waiting, R"({"type":"turn_done","complete":false,"headline":""})", "", "unfinished: The agent stopped before finishing. Tell it to keep going, or give new instructions." },
        { TaskStatus::Running, TaskStatus::Waiting, EndOfTurn, "Tests pass. Want me to also update the docs?", "suggestion: Want me to also update the docs?" },
        { TaskStatus::NeedsYou, TaskStatus::Waiting, EndOfTurn, "Should I delete the old branch?", "question: Should I delete the old branch?" },
        { TaskStatus::Running, TaskStatus::Waiting, EndOfTurn, "All tests pass.", "done" },
        { TaskStatus::Waiting, TaskStatus::Waiting, EndOfTurn, "All tests pass.", "<none>" },
        { TaskStatus::Waiting, TaskStatus::Running, R"({"type":"message_started"})", "", "<none>" },
        { TaskStatus::Running, TaskStatus::Running, R"({"type":"text","text":"hi"})", "", "<none>" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(summary_text(agent_line_summary(c.before, c.after, c.line, c.last_turn)), c.expected) << c.line;
}
