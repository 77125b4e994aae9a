/*
 * Takes one page action on a live task from request to recorded result. The task id is looked up
 * to get the shared cell, the command body locks that cell, and under this one lock the action is
 * checked, carried out through the host and written back into the attention state. Checks come
 * before side effects, so a refusal sends nothing and leaves the state as it was. Once the lock is
 * released, a merged or discarded task is removed and the task list is saved.
 */
#include "tasks/task_cmd.h"

#include "json/json.h"
#include "base/unicode_text.h"
#include "tasks/copy_trash.h"
#include "tasks/stop_records.h"
#include "tasks/run_boundary.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_ids.h"
#include "tasks/task_runtime.h"

#include <algorithm>
#include <type_traits>

namespace ostley::tasks {

namespace {

    constexpr std::string_view not_running_any_more = "This task isn't running any more";
    constexpr std::string_view already_done = "This task was already merged or discarded";
    constexpr std::string_view stale_decision = "E_STALE_DECISION: This decision was already answered";
    constexpr std::size_t other_limit = 1000;

    bool question_pending(AttentionState const& state) { return !state.pending_questions.empty(); }

    // The status a reply or answered permission leaves: needs_you while anything else is still open.
    TaskStatus status_after_answer(AttentionState const& state)
    {
        return state.pending_perm || question_pending(state) ? TaskStatus::NeedsYou : TaskStatus::Running;
    }

    std::string_view trimmed_other(action::Answer const& answer)
    {
        // Missing text and blank text both come out empty, so callers have one case to test.
        return answer.other ? trim_unicode(*answer.other) : std::string_view();
    }

    std::optional<Error> permission_check(AttentionState const& state, action::Approve const& approve)
    {
        // The id must match the open request, so a click on an older prompt can't answer a newer
        // one: with 7 pending, an answer to 6 is refused.
        if (state.pending_perm && *state.pending_perm == approve.perm_id && !state.stopping)
            return std::nullopt;
        return Error("Already answered in another window");
    }

    std::optional<Error> decision_check(AttentionState const& state, action::Answer const& answer)
    {
        auto question = std::ranges::find(state.pending_questions, answer.decision_id, &PendingQuestion::id);
        // This has to come before the checks below, which read the option count and the
        // multi-select flag through the iterator.
        if (question == state.pending_questions.end() || state.stopping)
            return Error(std::string(stale_decision));
        // Typed text alone is enough, and it may also accompany picked options.
        if (answer.choice.empty() && trimmed_other(answer).empty())
            return Error("Pick an option or type your own answer");
        for (auto choice : answer.choice) {
            // Indexes start at 0: with three options, 2 passes and 3 is refused.
            if (choice >= question->option_count)
                return Error("That choice isn't one of the options");
        }
        // `adjacent_find` only sees equal neighbours, so a copy is sorted first: {2, 0, 2} becomes
        // {0, 2, 2} and is refused. The answer itself keeps the order the user picked.
        auto sorted = answer.choice;
        std::ranges::sort(sorted);
        if (std::ranges::adjacent_find(sorted) != sorted.end())
            return Error("An option was picked more than once");
        // Repeats are already ruled out, so the size counts distinct options here.
        if (answer.choice.size() >= 2 && !question->multi_select)
            return Error("This question takes one option");
        return std::nullopt;
    }

    ActionCheck from_check(std::optional<Error> refusal)
    {
        if (refusal)
            return std::move(*refusal);
        return Go {};
    }

    namespace message = sessions::agent_message;

    Result<std::string> echo_then_deliver(TaskActionHost& host, sessions::AgentMessageEcho const& echo, sessions::AgentMessage const& sent)
    {
        // The echo goes first: if the log can't take it, the error returns here and the agent
        // receives nothing.
        TRY(host.append_task_log_line(json::to_compact(echo)));
        if (!host.deliver_agent_line(json::to_compact(sent)))
            return fail("session is not running");
        return std::string("sent");
    }

    Result<std::string> apply_reply(action::Reply const& reply, TaskActionHost& host)
    {
        message::Message sent { .text = reply.text };
        // Staging comes before the echo, so an attachment that can't be staged fails the reply
        // before anything is logged or sent.
        if (!reply.attachments.empty()) {
            auto staged = TRY(host.stage_reply_attachments(reply.attachments));
            sent.attachments = agent_attachments(staged);
        } else {
            sent.effort = reply.effort;
        }
        return echo_then_deliver(host, message::UserEcho { sent }, sent);
    }

    Result<std::string> apply_answer(action::Answer const& answer, TaskActionHost& host)
    {
        message::Answer sent { .choice = answer.choice, .id = answer.decision_id };
        if (auto other = trimmed_other(answer); !other.empty())
            sent.other = std::string(other);
        // Unlike a reply, an answer is delivered before it is echoed, so a decision that never
        // reached the agent leaves no echo in the log.
        if (!host.deliver_agent_line(json::to_compact(sessions::AgentMessage { sent })))
            return fail("session is not running");
        // The agent already has the answer by now, so a failed echo is only a warning. Returned as
        // an error, it would leave the question pending and invite a second answer.
        if (auto echoed = host.append_task_log_line(json::to_compact(sessions::AgentMessageEcho { message::DecisionEcho { sent } })); !echoed)
            host.warn_task_log("decision echo failed after delivery: " + echoed.error().message);
        return std::string("sent");
    }

    void stop_agent(TaskActionHost& host, std::string_view action_word)
    {
        // The stop record is written while the process has not yet been ended; `action_word` tells
        // a plain stop from one made by a discard.
        write_stop_record([&] { return host.read_task_log(); }, [&](std::string const& line) { return host.append_task_log_line(line); },
            action_word);
        host.end_task_process();
    }

}

ActionCheck check_task_action(LiveTask const& task, std::string_view request_id, ActionReq const& action)
{
    auto const& state = task.attention;
    // Looked up before any status check, so a repeated discard gets its stored "discarded" back
    // instead of the refusal for a finished task.
    if (auto it = std::ranges::find(state.outcomes, request_id, &ActionOutcome::request_id); it != state.outcomes.end())
        return *it;
    auto status = state.status;
    // Merging a merged task under a new request id counts as success. This outcome is made up on
    // the spot and not stored.
    if (status == TaskStatus::Merged && std::holds_alternative<action::Merge>(action))
        return ActionOutcome { std::string(request_id), false, "already merged" };
    if (status == TaskStatus::Merged || status == TaskStatus::Discarded)
        return Error(std::string(already_done));
    bool live = is_live(status);
    return std::visit(
        [&](auto const& a) -> ActionCheck {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Reply> || std::is_same_v<A, action::Continue>) {
                if (!live)
                    return Error(std::string(not_running_any_more));
                if (state.stopping)
                    return Error("This task is stopping");
                return Go {};
            } else if constexpr (std::is_same_v<A, action::Approve>) {
                // Approve and Answer don't look at `live`; what they need is a matching open
                // request and a task that isn't stopping.
                return from_check(permission_check(state, a));
            } else if constexpr (std::is_same_v<A, action::Answer>) {
                return from_check(decision_check(state, a));
            } else if constexpr (std::is_same_v<A, action::Merge>) {
                if (live)
                    return Error("Wait for the task to finish before merging");
                // Any successful action raises the revision. If the page showed 4 and the task is
                // now at 5, the merge is refused until the user confirms against 5.
                if (a.revision != state.revision)
                    return Error("This task changed since you looked — review the latest changes");
                return Go {};
            } else {
                // Stop and Discard are accepted whether or not the task is live.
                return Go {};
            }
        },
        static_cast<ActionVariant const&>(action));
}

Result<std::string> apply_task_action(ActionReq const& action, bool live, TaskActionHost& host)
{
    // Nothing is validated here, so the caller must have had Go from `check_task_action` first.
    // The entry's state isn't touched either; that is left to `record_action_outcome`.
    return std::visit(
        [&](auto const& a) -> Result<std::string> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Reply>) {
                return apply_reply(a, host);
            } else if constexpr (std::is_same_v<A, action::Continue>) {
                return echo_then_deliver(host, message::ContinueEcho {}, message::Continue {});
            } else if constexpr (std::is_same_v<A, action::Approve>) {
                return echo_then_deliver(host, message::PermEcho { .answer = a.answer, .perm_id = a.perm_id }, message::Approve { .answer = a.answer });
            } else if constexpr (std::is_same_v<A, action::Answer>) {
                return apply_answer(a, host);
            } else if constexpr (std::is_same_v<A, action::Stop>) {
                stop_agent(host, "stop");
                return std::string("stopped");
            } else if constexpr (std::is_same_v<A, action::Merge>) {
                return host.merge_task(a.head, a.base);
            } else {
                // A live agent is ended before its copy is moved away from under it; a finished
                // task goes straight to the discard.
                if (live)
                    stop_agent(host, "discard");
                // A failure returns here, so the task is not marked as discarded.
                TRY(host.discard_task_copy());
                return std::string("discarded");
            }
        },
        static_cast<ActionVariant const&>(action));
}

void record_action_outcome(LiveTask& task, std::string_view request_id, ActionReq const& action, Result<std::string> const& outcome)
{
    auto& state = task.attention;
    // Failures are stored too: repeating the request gives the same error without another try, and
    // a real retry needs a new request id.
    state.outcomes.push_back(ActionOutcome { std::string(request_id), !outcome, outcome ? *outcome : outcome.error().message });
    while (state.outcomes.size() > remembered_outcomes)
        state.outcomes.pop_front();
    // A failed action leaves status, open requests and revision alone, so the user can still
    // answer the same prompt.
    if (!outcome)
        return;
    std::visit(
        [&](auto const& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Reply> || std::is_same_v<A, action::Continue>) {
                state.status = status_after_answer(state);
            } else if constexpr (std::is_same_v<A, action::Approve>) {
                // With the permission closed, only open questions can keep the task at NeedsYou.
                state.pending_perm.reset();
                state.status = question_pending(state) ? TaskStatus::NeedsYou : TaskStatus::Running;
            } else if constexpr (std::is_same_v<A, action::Answer>) {
                // Erased first, so the test below sees what is left. With two questions open, the
                // first answer leaves NeedsYou and the second moves the task to Running.
                std::erase_if(state.pending_questions, [&](PendingQuestion const& q) { return q.id == a.decision_id; });
                if (state.pending_questions.empty() && !state.pending_perm && state.status == TaskStatus::NeedsYou)
                    state.status = TaskStatus::Running;
            } else if constexpr (std::is_same_v<A, action::Stop>) {
                // The status stays as it is, since the run hasn't ended yet; the flag makes later
                // replies, approvals and answers be refused.
                state.stopping = true;
                // The first cause wins; a stop already put down to something else is not
                // relabelled as the user's.
                if (!state.stop_cause)
                    state.stop_cause = TaskStopCause::User;
            } else if constexpr (std::is_same_v<A, action::Merge>) {
                state.status = TaskStatus::Merged;
            } else {
                state.status = TaskStatus::Discarded;
            }
        },
        static_cast<ActionVariant const&>(action));
    ++state.revision;
}

Result<std::string> answer_task_question(LiveTask& task, std::string_view request_id, ActionReq const& action, TaskActionHost& host)
{
    // Outcomes are keyed by this id, so with an empty one unrelated requests would get each
    // other's results.
    if (request_id.empty())
        return fail("missing request id");
    auto check = check_task_action(task, request_id, action);
    if (auto* refusal = std::get_if<Error>(&check))
        return std::unexpected(*refusal);
    if (auto* remembered = std::get_if<ActionOutcome>(&check)) {
        if (remembered->failed)
            return fail(remembered->text);
        return remembered->text;
    }
    // The argument checks from here on return before anything is recorded, so a corrected action
    // may reuse the same request id.
    if (auto const* approve = std::get_if<action::Approve>(&action)) {
        if (approve->answer != "deny" && approve->answer != "allow" && approve->answer != "always")
            return fail(fmt::format("unknown answer: {}", approve->answer));
    }
    if (auto const* reply = std::get_if<action::Reply>(&action); reply && reply->attachments.empty() && reply->effort) {
        auto const& effort = *reply->effort;
        if (effort != "full" && effort != "auto" && effort != "light")
            return fail(fmt::format("unknown effort: {}", effort));
    }
    if (auto const* answer = std::get_if<action::Answer>(&action)) {
        // Measured after trimming, so blanks at the ends don't count: a length of 1000 passes,
        // 1001 is refused.
        if (scalar_count(trimmed_other(*answer)) > other_limit)
            return fail(fmt::format("Your answer is longer than {} characters", other_limit));
    }
    auto outcome = apply_task_action(action, is_live(task.attention.status), host);
    record_action_outcome(task, request_id, action, outcome);
    return outcome;
}

Result<std::string> run_task_command(platform::WebviewShell& app, std::string_view task_id, std::string_view request_id,
    ActionReq const& action, LiveTaskHandle const& cell)
{
    Result<std::string> outcome;
    TaskStatus status;
    {
        // Held from check to record, so two windows can't both answer one prompt. The host is
        // declared after the lock and is therefore destroyed before it is released.
        std::lock_guard lock(cell->mutex);
        auto host = open_action_host(app, cell->task);
        bool discard = std::holds_alternative<action::Discard>(action);
        std::optional<LiveTask> before;
        // Copied before the action runs, because a discard changes the entry and the undo needs
        // the state from before it.
        if (discard)
            before = cell->task;
        outcome = answer_task_question(cell->task, request_id, action, *host);
        status = cell->task.attention.status;
        if (discard && status == TaskStatus::Discarded && outcome) {
            if (auto trash = app.state().get<CopyTrash>())
                trash->queue_undo(std::move(*before));
        }
    }
    // Uses the status copied under the lock, as the entry may no longer be read here.
    if (status == TaskStatus::Merged || status == TaskStatus::Discarded)
        remove_task(app, task_id, status);
    // Reached after refusals as well as successes.
    save_tasks_json(task_runtime(app));
    return outcome;
}

Result<std::string> task_command(platform::WebviewShell& app, TaskCommandReq const& req)
{
    if (!valid_task_id(req.task_id))
        return fail("invalid task id");
    auto cell = task_runtime(app).live_tasks.get(req.task_id);
    if (!cell)
        return fail(std::string(not_running_any_more));
    return run_task_command(app, req.task_id, req.request_id, req.action, cell);
}

}
