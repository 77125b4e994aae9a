#include "tasks/attention.h"

#include "sessions/line_compact.h"
#include "sessions/request_text.h"
#include "base/unicode_text.h"

#include <algorithm>
#include <utility>

namespace ostley::tasks {

namespace {

constexpr std::size_t ReplyBufferLimit = 8192;
constexpr std::string_view FailMark = "\u2717";

std::string_view string_or_empty(json::Value const& event, std::string_view key)
{
    auto const* found = event.is_object() ? event.find(key) : nullptr;
    return found && found->is_string() ? std::string_view(found->as_string()) : std::string_view();
}

// Only a JSON true counts as true.
bool is_true(json::Value const& event, std::string_view key)
{
    auto const* found = event.is_object() ? event.find(key) : nullptr;
    return found && found->is_bool() && found->as_bool();
}

bool is_false(json::Value const& event, std::string_view key)
{
    auto const* found = event.is_object() ? event.find(key) : nullptr;
    return found && found->is_bool() && !found->as_bool();
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// What the agent prints, outside its JSON events, when its session is held by another run.
bool says_session_open_elsewhere(std::string_view line)
{
    std::string_view rest = trim_unicode(line);
    while (rest.starts_with(FailMark))
        rest.remove_prefix(FailMark.size());
    rest = trim_unicode(rest);
    return rest.starts_with("Session is open ");
}

// Running again, unless a decision is still open.
void resume_running(AttentionState& state)
{
    state.status = state.pending_questions.empty() ? TaskStatus::Running : TaskStatus::NeedsYou;
}

void close_question(AttentionState& state, std::string_view id)
{
    auto& questions = state.pending_questions;
    if (auto found = std::ranges::find(questions, id, &PendingQuestion::id); found != questions.end())
        questions.erase(found);
    if (questions.empty() && !state.pending_perm && state.status == TaskStatus::NeedsYou)
        state.status = TaskStatus::Running;
}

void open_question(AttentionState& state, json::Value const& event, std::string id)
{
    auto const* options = event.find("options");
    PendingQuestion question {
        .id = std::move(id),
        .option_count = options && options->is_array() ? options->as_array().size() : 0,
        .multi_select = is_true(event, "multiSelect"),
    };
    auto& questions = state.pending_questions;
    if (auto found = std::ranges::find(questions, question.id, &PendingQuestion::id); found != questions.end())
        *found = std::move(question);
    else
        questions.push_back(std::move(question));
    state.status = TaskStatus::NeedsYou;
}

void finish_turn(AttentionState& state, json::Value const& event, std::string_view text)
{
    state.turn_error = string_or_empty(event, "stopKind") == "error";
    std::string_view headline = string_or_empty(event, "headline");
    if (is_false(event, "complete") && !is_blank(headline))
        state.last_reply = std::string(headline);
    else if (!is_blank(text))
        state.last_reply = std::string(text);
    else
        state.last_reply = state.reply_buffer;
    state.reply_buffer.clear();
    state.pending_perm.reset();
    state.pending_questions.clear();
    state.status = TaskStatus::Waiting;
}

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

bool parse_agent_question(AttentionState& state, std::string_view line, std::uint64_t seq)
{
    if (!is_live(state.status))
        return false;
    json::Value event = sessions::parse_json_line_lenient(line).value_or(json::Value::object());
    std::string_view type = string_or_empty(event, "type");
    std::string_view text = string_or_empty(event, "text");

    if (type == "paused")
        state.pause_hint = agent_pause_cause(event).value_or(PauseCause::Network);
    else if (type == "ostley_run")
        state.busy_elsewhere = false;
    else if (type == "session_busy")
        state.busy_elsewhere = true;
    else if (type.empty() && says_session_open_elsewhere(line))
        state.busy_elsewhere = true;

    TaskStatus old_status = state.status;
    auto old_perm = state.pending_perm;
    std::size_t old_questions = state.pending_questions.size();

    if (type == "text") {
        if (state.reply_buffer.size() < ReplyBufferLimit)
            state.reply_buffer.append(text);
        state.pending_perm.reset();
        resume_running(state);
    } else if (type == "tool") {
        state.pending_perm.reset();
        resume_running(state);
        ++state.revision;
        return true;
    } else if (type == "message_started" || type == "auto_continue" || type == "ostley_perm") {
        state.pending_perm.reset();
        resume_running(state);
    } else if (type == "turn_done") {
        finish_turn(state, event, text);
    } else if (type == "permission") {
        state.pending_perm = seq;
        state.status = TaskStatus::NeedsYou;
    } else if (type == "decision_made") {
        close_question(state, string_or_empty(event, "id"));
    } else if (type == "decision_required") {
        std::string_view id = string_or_empty(event, "id");
        if (!id.empty()) {
            if (is_true(event, "autoAnswer"))
                close_question(state, id);
            else
                open_question(state, event, std::string(id));
        }
    }
    if (type == "ostley_run" || type == "ostley_user" || type == "ostley_continue")
        state.reply_buffer.clear();

    bool changed = state.status != old_status || state.pending_perm != old_perm || state.pending_questions.size() != old_questions;
    if (!changed)
        return false;
    // The program's own records were counted by the action that wrote them.
    if (!type.starts_with("ostley_"))
        ++state.revision;
    return true;
}

void record_agent_exit(AttentionState& state, std::uint32_t exit_code, std::uint64_t now_seconds)
{
    TaskStatus before = state.status;
    if (before == TaskStatus::Merged || before == TaskStatus::Discarded)
        return;
    state.pending_perm.reset();
    state.pending_questions.clear();
    state.pausing = false;
    auto pause_request = std::exchange(state.pause_request, std::nullopt);
    auto pause_hint = std::exchange(state.pause_hint, std::nullopt);

    std::optional<PauseCause> paused;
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
    using sessions::LineSummary;
    using sessions::SummaryKind;
    if (after == TaskStatus::NeedsYou && before != TaskStatus::NeedsYou) {
        if (auto question = sessions::decision_question_text(line))
            return LineSummary { SummaryKind::Decision, std::move(*question) };
        return LineSummary { SummaryKind::Approval, sessions::tool_activity_text(line) };
    }
    if (after == TaskStatus::Waiting && before != TaskStatus::Waiting) {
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
    LineEffect effect;
    effect.before = state.status;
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
