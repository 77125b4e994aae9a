/*
 * Follows a run from its log to its end. Each pass turns new bytes into whole lines, applies each
 * line to the live entry, publishes it, and gathers the writes it calls for, which are made once
 * after the batch. When the agent has ended, the rest of the log is drained before the end is
 * recorded, so the last lines still count towards the final status. The closing steps then run in
 * a fixed order, with the child reaped only after its id has left the start registry.
 */
#include "tasks/task_tail.h"

#include "base/utf8.h"
#include "commands/dispatcher.h"
#include "json/json.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "sessions/authored_records.h"
#include "sessions/provenance.h"
#include "tasks/attention.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_runtime.h"
#include "tools/text.h"
#include "worktrees/task_meta.h"

#include <pthread.h>
#include <sys/wait.h>
#include <thread>

namespace ostley::tasks {

namespace {

    std::string decoded(std::string_view bytes)
    {
        return is_utf8(bytes) ? std::string(bytes) : tools::decode_utf8_lossy(bytes);
    }

    // A signal becomes 128 plus its number, so a kill by signal 9 gives 137, which the restore at
    // the next start reads as an interruption and not as a failure.
    std::optional<int> exit_code_of(siginfo_t const& info)
    {
        switch (info.si_code) {
        case CLD_EXITED:
            return info.si_status;
        case CLD_KILLED:
        case CLD_DUMPED:
            return 128 + info.si_status;
        default:
            return std::nullopt;
        }
    }

}

// Bytes are counted as consumed once read, and an unfinished line waits in `pending`. With "a\nb"
// in the log, the first call returns "a", keeps "b" and moves the offset to 3; when "c\n" follows,
// the next call returns "bc".
std::vector<std::string> read_new_log_lines(TailState& state)
{
    // Most passes find nothing new: a look at the size spares opening the log for them.
    auto before = platform::path_status(state.path);
    if (!before || before->size <= state.offset)
        return {};
    auto fd = platform::open_path(state.path);
    if (!fd)
        return {};
    // The size is taken again from the opened file, which may have changed since the look at the
    // path.
    auto info = platform::status_of(fd->get());
    if (!info || info->size <= state.offset)
        return {};
    auto read = platform::read_at(*fd, state.offset, static_cast<std::size_t>(info->size - state.offset));
    if (!read)
        return {}; // nothing consumed: the same bytes are read again next time
    auto chunk = std::move(*read);
    auto got = chunk.size();
    // Advances by what was really read, so after a short read the rest is fetched by the next
    // call.
    state.offset += got;
    state.pending += chunk;

    auto last = state.pending.rfind('\n');
    if (last == std::string::npos)
        return {};
    // Only whole lines are decoded. A character split between two reads stays in `pending` as raw
    // bytes until its line is complete, and is not taken for invalid UTF-8.
    auto complete = decoded(std::string_view(state.pending).substr(0, last + 1));
    state.pending.erase(0, last + 1);

    std::vector<std::string> lines;
    std::size_t start = 0;
    // The text ends with a newline, so each search finds one and the loop stops exactly at the
    // end. Blank lines are kept as empty strings.
    while (start < complete.size()) {
        auto end = complete.find('\n', start);
        auto line = std::string_view(complete).substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// Meant for the end of a run, when no newline will come any more. Called earlier, it would cut a
// line that is still being written in two.
std::optional<std::string> take_pending_line(TailState& state)
{
    if (state.pending.empty())
        return std::nullopt;
    auto line = decoded(state.pending);
    state.pending.clear();
    return line;
}

// With WNOHANG, waitid also succeeds when the child has not ended, and then leaves si_pid at 0;
// that is what tells the two apart. WNOWAIT leaves the ended child to be reaped later. An error,
// such as a pid that is not a child, counts as not running.
bool process_running(int pid)
{
    siginfo_t info {};
    int result;
    do
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (result < 0 && errno == EINTR);
    return result == 0 && info.si_pid == 0;
}

std::optional<int> wait_without_reaping(int pid)
{
    siginfo_t info {};
    int result;
    do
        result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    while (result < 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    return exit_code_of(info);
}

void write_authored(sessions::Provenance const& provenance)
{
    if (!sessions::is_session_id(provenance.session))
        return;
    auto home = platform::ostley_home();
    if (!home)
        return;
    (void)sessions::save_authored_record(*home / "authored", provenance.session, provenance.touched);
}

// Holds the entry's lock throughout, so the status change, the slot change and the revision
// returned belong to the same line. The slot calls are made inside it, in the lock order the
// runtime asks for.
std::optional<LineOutcome> handle_agent_line(TaskRuntime& runtime, std::string_view task_id, sessions::AgentLine const& line, std::uint64_t seq)
{
    auto cell = runtime.live_tasks.get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    auto& task = cell->task;
    auto effect = apply_agent_line(task.attention, line, seq);
    LineOutcome outcome;
    outcome.save = effect.changed;
    if (effect.before != effect.after) {
        // A waiting agent gives its slot to others and asks for one again when it resumes. If none
        // is free the new status stands all the same; the pid is recorded only with a slot that
        // was obtained.
        if (effect.after == TaskStatus::Waiting)
            runtime.slots.release_if_any(task_id);
        else if (effect.before == TaskStatus::Waiting && (effect.after == TaskStatus::Running || effect.after == TaskStatus::NeedsYou)) {
            if (runtime.slots.try_acquire(task_id) && task.pid)
                runtime.slots.record_pid(task_id, *task.pid);
        }
    }
    // Checked for each line, whether or not the status changed. Newly found paths call for both
    // writes, since the task table needs saving along with the session's record.
    if (sessions::collect_tool_paths(task.provenance, line, task.live.workspace)) {
        outcome.authored = true;
        outcome.save = true;
    }
    outcome.attention = std::move(effect.attention);
    outcome.rev = task.attention.revision;
    return outcome;
}

// The line is applied before its event goes out, so the event carries the revision that already
// includes it. Without a live entry the event is still sent, with revision 0, but nothing is saved
// or notified.
void emit_task_output(platform::WebviewShell& app, std::string_view task_id, std::string const& line, LineWrites& writes)
{
    auto& runtime = task_runtime(app);
    // The one reading of the line: its attention, its provenance and the window's event share it.
    auto agent_line = sessions::read_agent_line(line);
    auto seq = runtime.registry.next_seq(task_id);
    auto outcome = handle_agent_line(runtime, task_id, agent_line, seq.value_or(0));
    TaskOutputEvent event { std::string(task_id), {}, false, seq, outcome ? outcome->rev : 0 };
    app.emit_line_event("task-output", json::to_compact(event), line, agent_line.is_object_line());
    if (outcome) {
        // Only ever turned on, so a later line without changes does not cancel a write that an
        // earlier one asked for.
        writes.save = writes.save || outcome->save;
        writes.authored = writes.authored || outcome->authored;
    }
    if (outcome && outcome->attention)
        shell::notify_task_attention(app, task_id, *outcome->attention);
}

void finish_line_writes(platform::WebviewShell& app, std::string_view task_id, LineWrites const& writes)
{
    auto& runtime = task_runtime(app);
    if (writes.authored) {
        // A copy, so that the file is written without holding up the task's other readers.
        std::optional<sessions::Provenance> provenance;
        if (auto cell = runtime.live_tasks.get(task_id)) {
            std::lock_guard lock(cell->mutex);
            provenance = cell->task.provenance;
        }
        if (provenance)
            write_authored(*provenance);
    }
    if (writes.save)
        save_tasks_json(runtime);
}

void emit_task_outputs(platform::WebviewShell& app, std::string_view task_id, std::vector<std::string> const& lines)
{
    LineWrites writes;
    for (auto const& line : lines)
        emit_task_output(app, task_id, line, writes);
    finish_line_writes(app, task_id, writes);
}

// Settles status and exit code under one lock and returns copies, so the caller can save and
// publish without holding it.
std::optional<RunEnd> record_task_end(LiveTasks& live_tasks, std::string_view task_id, std::int32_t reported_code)
{
    auto cell = live_tasks.get(task_id);
    if (!cell)
        return std::nullopt;
    std::lock_guard lock(cell->mutex);
    auto& task = cell->task;
    auto& state = task.attention;
    if (!is_final(state.status))
        record_agent_exit(state, static_cast<std::uint32_t>(reported_code));
    // A paused task shows 75 whatever the agent reported: a run stopped at quit reports -1 here
    // and still ends with 75, the same code the stop and the restore give it.
    task.exit_code = state.status == TaskStatus::Paused ? 75 : reported_code;
    TaskDoneEvent event;
    event.task_id = std::string(task_id);
    event.exit_code = *task.exit_code;
    event.rev = state.revision;
    if (state.status == TaskStatus::Paused) {
        event.pause = state.pause;
        event.incomplete = incomplete_edits(task);
    }
    event.session = task.provenance.session;
    return RunEnd { task.live.workspace, state.status, std::move(event) };
}

bool tail_task_log(TailState& state, int pid, platform::WebviewShell& app, std::string_view task_id, std::chrono::milliseconds interval,
    commands::WorkUnderWay const* under_way)
{
    while (true) {
        // Looked at before the log is read, not after. Once this is false the agent can write no
        // more, so the reads that follow reach its last output; the other way round, lines written
        // between the read and the look could be missed.
        bool running = process_running(pid);
        emit_task_outputs(app, task_id, read_new_log_lines(state));
        if (!running)
            break;
        // Comes after the test for the end, so a run that has already ended is still drained and
        // closed while the program is closing.
        if (under_way && under_way->closing())
            return false;
        std::this_thread::sleep_for(interval);
    }
    // One more read picks up what the last pass left. The unterminated line is added after it,
    // because it is the last text in the log.
    auto lines = read_new_log_lines(state);
    if (auto last = take_pending_line(state))
        lines.push_back(std::move(*last));
    emit_task_outputs(app, task_id, lines);
    return true;
}

void await_task_end(platform::WebviewShell& app, std::string task_id, platform::Child child, TaskFiles files, std::uint64_t start_offset,
    commands::WorkUnderWay const* under_way)
{
    TailState state { files.log, {}, start_offset };
    // Leaving here skips all the closing steps: no exit file is written, no event is sent, and the
    // saved table is not touched.
    if (!tail_task_log(state, child.pid(), app, task_id, tail_interval, under_way))
        return;

    // The agent has ended but is not reaped yet: its pid cannot be reused while the task is still
    // in `Running`, where a stop would look for it.
    std::optional<int> code = wait_without_reaping(child.pid());
    // The code goes to the exit file first, so a later start can still classify the task if the
    // program ends before the table is saved. When the wait gave no code, one already in the file
    // is used.
    if (code)
        (void)write_task_exit_code(files, *code);
    else
        code = read_task_exit_code(files);

    auto& runtime = task_runtime(app);
    // Stays -1 when a stop removed the id first or no code is known. An agent that exits with 0
    // after such a stop is therefore not reported as a success.
    std::int32_t reported = -1;
    auto removed = task_slots::finish_running_task(runtime.running, runtime.slots, task_id);
    if (removed && code)
        reported = *code;
    (void)child.wait();
    task_slots::stdins_remove(runtime.stdins, task_id);

    // The live entry is closed before the table is saved, so the saved table holds the final
    // status.
    auto end = record_task_end(runtime.live_tasks, task_id, reported);
    if (end)
        worktrees::finish_task_meta(end->workspace, end->event.exit_code);
    runtime.registry.remove(task_id);
    save_tasks_json(runtime);
    if (auto attention = run_end_attention(end ? std::optional(end->status) : std::nullopt))
        shell::notify_task_attention(app, task_id, *attention);
    // Without a live entry the event carries just the id and the reported code, with revision 0.
    // It goes out last, after the table has been saved.
    TaskDoneEvent done = end ? std::move(end->event) : TaskDoneEvent { std::string(task_id), reported, 0, std::nullopt, {}, {} };
    app.emit("task-done", json::to_compact(done));
}

void start_task_threads(platform::WebviewShell& app, std::string task_id, platform::Child child, TaskFiles files, std::uint64_t start_offset)
{
    // Once the program has begun to close, the run stays as the quit saved it. The lease goes with the
    // waiter's function, once it is done with the shell.
    auto under_way = app.state().get<commands::WorkUnderWay>();
    // An empty lease means the program is closing, and then no waiter is started. If the state has
    // no such work tracker, the thread runs without a lease.
    commands::WorkUnderWay::Lease lease;
    if (under_way && !(lease = under_way->enter()))
        return;
    // The shell is captured by reference, and the lease moved in beside it is what keeps it alive
    // until the function is done. The tracker is captured as an owning handle, so the plain
    // pointer passed on stays valid for the whole call.
    std::thread waiter([&app, under_way, lease = std::move(lease), id = std::move(task_id), child = std::move(child), files = std::move(files),
                           start_offset]() mutable {
        ::pthread_setname_np(::pthread_self(), "ostley-task");
        await_task_end(app, std::move(id), std::move(child), std::move(files), start_offset, under_way.get());
    });
    waiter.detach();
}

}
