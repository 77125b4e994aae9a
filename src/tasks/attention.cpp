/*
 * Turns the lines of an agent's log, and finally its exit code, into changes of one
 * AttentionState, and picks the desktop notification that goes with them. apply_agent_line is the
 * full path: it notes the status, lets parse_agent_question change the state, notes the status
 * again and has agent_line_summary judge the pair. record_agent_exit settles the last status,
 * which run_end_attention can then map to a notification. Reply text gathers in reply_buffer
 * during a turn and serves as last_reply when the turn's own event brings no text. Lines must come
 * in log order, since each is judged against the state the earlier ones left.
 */
#include "tasks/attention.h"

#include "sessions/request_text.h"
#include "base/unicode_text.h"

#include <algorithm>
#include <utility>

namespace ostley::tasks {

namespace {

constexpr std::size_t ReplyBufferLimit = 8192;
constexpr std::string_view FailMark = "\u2717";

using namespace sessions::agent_event;
using sessions::AgentLine;
using sessions::is_true;

// A member for which text_of gives nothing reads as empty, so callers treat absent and empty
// alike.
std::string_view text_or_empty(json::Value const& member)
{
    return sessions::text_of(member).value_or(std::string_view());
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// What the agent prints, outside its JSON events, when its session is held by another run.
bool says_session_open_elsewhere(std::string_view line)
{
    std::string_view rest = trim_unicode(line);
    // Marks go first and the space behind them after, so a line with two marks and a space before
    // the words still matches.
    while (rest.starts_with(FailMark))
        rest.remove_prefix(FailMark.size());
    rest = trim_unicode(rest);
    return rest.starts_with("Session is open ");
}

// Running again, unless a decision is still open.
void resume_running(AttentionState& state)
{
    // Looks at questions only, so callers drop pending_perm before they call this.
    state.status = state.pending_questions.empty() ? TaskStatus::Running : TaskStatus::NeedsYou;
}

// An unknown id removes nothing. The status leaves NeedsYou only when neither a question nor a
// permission is open: answering one of two questions keeps it.
void close_question(AttentionState& state, std::string_view id)
{
    auto& questions = state.pending_questions;
    if (auto found = std::ranges::find(questions, id, &PendingQuestion::id); found != questions.end())
        questions.erase(found);
    if (questions.empty() && !state.pending_perm && state.status == TaskStatus::NeedsYou)
        state.status = TaskStatus::Running;
}

// A repeated id overwrites its entry in place, so one answer is enough to close it. Options that
// are not an array count as 0.
void open_question(AttentionState& state, DecisionRequired const& event, std::string id)
{
    PendingQuestion question {
        .id = std::move(id),
        .option_count = event.options.is_array() ? event.options.as_array().size() : 0,
        .multi_select = is_true(event.multi_select),
    };
    auto& questions = state.pending_questions;
    if (auto found = std::ranges::find(questions, question.id, &PendingQuestion::id); found != questions.end())
        *found = std::move(question);
    else
        questions.push_back(std::move(question));
    state.status = TaskStatus::NeedsYou;
}

// A turn marked as not complete prefers its headline; otherwise the event's text counts, and the
// gathered buffer is the last resort and may be empty.
void finish_turn(AttentionState& state, TurnDone const& event)
{
    // Kept for record_agent_exit, where it stops an ordinary nonzero exit code after this turn
    // from counting as an interruption.
    state.turn_error = text_or_empty(event.stop_kind) == "error";
    std::string_view headline = text_or_empty(event.headline);
    std::string_view text = text_or_empty(event.text);
    if (sessions::is_false(event.complete) && !is_blank(headline))
        state.last_reply = std::string(headline);
    else if (!is_blank(text))
        state.last_reply = std::string(text);
    else
        state.last_reply = state.reply_buffer;
    // Cleared only after the fallback above has copied it, so the next turn's text starts from
    // nothing.
    state.reply_buffer.clear();
    state.pending_perm.reset();
    state.pending_questions.clear();
    state.status = TaskStatus::Waiting;
}

// UnknownExitCode is included: an agent whose code was lost ends up paused, not failed, unless a
// pause request or a stop decides first.
bool is_interruption(std::uint32_t code)
{
    return (code >= 129 && code <= 159) || code == UnknownExitCode || code == 0xC000013A || code == 0xC000026B || code == 0x40010004;
}

shell::AttentionKind attention_kind(sessions::SummaryKind kind)
{
    using sessions::SummaryKind;
    switch (kind) {
    case SummaryKind::Approval:
        return shell::AttentionKind::NeedsApproval;
    case SummaryKind::Decision:
        return shell::AttentionKind::NeedsDecision;
    case SummaryKind::Unfinished:
        return shell::AttentionKind::YourTurn;
    case SummaryKind::Question:
        return shell::AttentionKind::DoneAskedQuestion;
    case SummaryKind::Suggestion:
        return shell::AttentionKind::DoneSuggestion;
    case SummaryKind::Done:
        return shell::AttentionKind::Done;
    case SummaryKind::Failed:
        break;
    }
    return shell::AttentionKind::Failed;
}

}

bool parse_agent_question(AttentionState& state, AgentLine const& line, std::uint64_t seq)
{
    if (!is_live(state.status))
        return false;

    // These notes feed record_agent_exit and are not among the fields compared below, so by
    // themselves they never make a line count as a change. A cause that pause_cause_of does not
    // know becomes Network.
    if (auto const* paused = line.as<Paused>())
        state.pause_hint = pause_cause_of(paused->cause).value_or(PauseCause::Network);
    else if (line.as<OstleyRun>())
        state.busy_elsewhere = false;
    else if (line.as<SessionBusy>())
        state.busy_elsewhere = true;
    else if (line.type().empty() && says_session_open_elsewhere(line.text))
        state.busy_elsewhere = true;

    TaskStatus old_status = state.status;
    auto old_perm = state.pending_perm;
    std::size_t old_questions = state.pending_questions.size();

    if (auto const* text = line.as<Text>()) {
        // The limit is tested before the append, so it stops growth but does not cut text: at 8191
        // bytes a 500-byte text still goes in whole, giving 8691, and the next one is dropped.
        if (state.reply_buffer.size() < ReplyBufferLimit)
            state.reply_buffer.append(text_or_empty(text->text));
        // Text means the agent went on, so the permission is settled; open questions stay and keep
        // the status at NeedsYou.
        state.pending_perm.reset();
        resume_running(state);
    } else if (line.as<Tool>()) {
        state.pending_perm.reset();
        resume_running(state);
        // A tool call counts as a change even when the status stays Running, so it skips the
        // comparison below.
        ++state.revision;
        return true;
    } else if (line.as<MessageStarted>() || line.as<AutoContinue>() || line.as<OstleyPerm>()) {
        state.pending_perm.reset();
        resume_running(state);
    } else if (auto const* turn = line.as<TurnDone>()) {
        finish_turn(state, *turn);
    } else if (line.as<Permission>()) {
        // The line number tells permissions apart: a second request while already NeedsYou still
        // differs from the first and counts as a change.
        state.pending_perm = seq;
        state.status = TaskStatus::NeedsYou;
    } else if (auto const* made = line.as<DecisionMade>()) {
        close_question(state, text_or_empty(made->id));
    } else if (auto const* decision = line.as<DecisionRequired>()) {
        std::string_view id = text_or_empty(decision->id);
        // Without an id no answer could be matched to the question later, so nothing is opened.
        if (!id.empty()) {
            if (is_true(decision->auto_answer))
                close_question(state, id);
            else
                open_question(state, *decision, std::string(id));
        }
    }
    bool own_record = line.as<OstleyRun>() || line.as<OstleyUser>() || line.as<OstleyContinue>() || line.as<OstleyPerm>();
    // OstleyPerm is left out here, so reply text gathered before it survives.
    if (line.as<OstleyRun>() || line.as<OstleyUser>() || line.as<OstleyContinue>())
        state.reply_buffer.clear();

    bool changed = state.status != old_status || state.pending_perm != old_perm || state.pending_questions.size() != old_questions;
    if (!changed)
        return false;
    // The program's own records were counted by the action that wrote them.
    if (!own_record)
        ++state.revision;
    return true;
}

bool parse_agent_question(AttentionState& state, std::string_view line, std::uint64_t seq)
{
    return parse_agent_question(state, sessions::read_agent_line(line), seq);
}

void record_agent_exit(AttentionState& state, std::uint32_t exit_code, std::uint64_t now_seconds)
{
    TaskStatus before = state.status;
    if (before == TaskStatus::Merged || before == TaskStatus::Discarded)
        return;
    state.pending_perm.reset();
    state.pending_questions.clear();
    state.pausing = false;
    // Both are taken out whichever branch wins below, so neither can leak into a later run.
    auto pause_request = std::exchange(state.pause_request, std::nullopt);
    auto pause_hint = std::exchange(state.pause_hint, std::nullopt);

    std::optional<PauseCause> paused;
    // The first match wins, so the order is the rule: a pause request beats stopping, and stopping
    // beats whatever code the process gave. Exit code 1, for example, gives Interrupted from
    // Waiting after a turn without error, Failed from Running, and Stopped from Running when
    // busy_elsewhere is set.
    if (pause_request)
        paused = pause_request;
    else if (state.stopping)
        state.status = TaskStatus::Stopped;
    else if (exit_code == PausedExitCode)
        paused = pause_hint.value_or(PauseCause::Network);
    else if (is_interruption(exit_code))
        paused = PauseCause::Interrupted;
    else if (before == TaskStatus::Waiting && !state.turn_error && exit_code != 0)
        paused = PauseCause::Interrupted;
    else if (exit_code == 0)
        state.status = TaskStatus::Done;
    else if (state.busy_elsewhere) {
        state.status = TaskStatus::Stopped;
        state.stop_cause = TaskStopCause::User;
    } else
        state.status = TaskStatus::Failed;

    if (paused) {
        state.status = TaskStatus::Paused;
        state.pause = Pause { *paused, now_seconds };
        state.stop_cause.reset();
    }
    ++state.revision;
}

std::optional<sessions::LineSummary> agent_line_summary(TaskStatus before, TaskStatus after, std::string_view line, std::string_view last_turn_text)
{
    return agent_line_summary(before, after, sessions::read_agent_line(line), last_turn_text);
}

std::optional<sessions::LineSummary> agent_line_summary(TaskStatus before, TaskStatus after, AgentLine const& line, std::string_view last_turn_text)
{
    using sessions::LineSummary;
    using sessions::SummaryKind;
    // Only the step into NeedsYou counts, so a second request while one is open gives no summary.
    // A line without question text is taken as an approval.
    if (after == TaskStatus::NeedsYou && before != TaskStatus::NeedsYou) {
        if (auto question = sessions::decision_question_text(line))
            return LineSummary { SummaryKind::Decision, std::move(*question) };
        return LineSummary { SummaryKind::Approval, sessions::tool_activity_text(line) };
    }
    if (after == TaskStatus::Waiting && before != TaskStatus::Waiting) {
        // An error outranks the stop's text, and both outrank the reply; only when neither is
        // there is last_turn_text searched for something asked or offered.
        auto stop = sessions::stop_reason_text(line);
        if (std::holds_alternative<sessions::ErrorStop>(stop))
            return LineSummary { SummaryKind::Failed, {} };
        if (auto* with_text = std::get_if<sessions::StopWithText>(&stop))
            return LineSummary { SummaryKind::Unfinished, std::move(with_text->text) };
        auto request = sessions::request_text(last_turn_text);
        if (!request)
            return LineSummary { SummaryKind::Done, {} };
        auto kind = request->kind == sessions::RequestText::Kind::Offer ? SummaryKind::Suggestion : SummaryKind::Question;
        return LineSummary { kind, std::move(request->text) };
    }
    return std::nullopt;
}

LineEffect apply_agent_line(AttentionState& state, std::string_view line, std::uint64_t seq)
{
    return apply_agent_line(state, sessions::read_agent_line(line), seq);
}

LineEffect apply_agent_line(AttentionState& state, AgentLine const& line, std::uint64_t seq)
{
    LineEffect effect;
    effect.before = state.status;
    // Must run before the summary: finish_turn stores last_reply here, and the summary would
    // otherwise judge the previous turn's text.
    effect.changed = parse_agent_question(state, line, seq);
    effect.after = state.status;
    if (auto summary = agent_line_summary(effect.before, effect.after, line, state.last_reply))
        effect.attention = shell::TaskAttention { attention_kind(summary->kind), std::move(summary->text) };
    return effect;
}

std::optional<shell::TaskAttention> run_end_attention(std::optional<TaskStatus> final_status)
{
    if (!final_status || *final_status == TaskStatus::Failed)
        return shell::TaskAttention { shell::AttentionKind::Failed, {} };
    if (*final_status == TaskStatus::Done)
        return shell::TaskAttention { shell::AttentionKind::Done, {} };
    return std::nullopt;
}

}
