/*
 * Turns the saved task table into live entries at start-up, and live runs into paused entries at
 * quit. On the way in, each saved entry meets two pieces of evidence, its exit file and the quit
 * intent, which together decide its status; the entry is then stamped, built and inserted into the
 * live table. The intent has to be taken before any entry is restored, and the table is saved
 * again only after all of them are in. On the way out, a run leaves the start registry and has its
 * live entry paused before its processes are killed.
 */
#include "tasks/task_restore.h"

#include "base/clock.h"
#include "json/json.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/read_file.h"
#include "platform/this_process.h"
#include "sessions/provenance.h"
#include "shell/quit_records.h"
#include "base/unicode_text.h"
#include "tasks/attention.h"
#include "tasks/live_tasks.h"
#include "tasks/saved_tasks.h"
#include "tasks/slots.h"
#include "tasks/supervisor.h"
#include "tasks/task_ids.h"
#include "tasks/task_runtime.h"
#include "tasks/task_tail.h"

namespace ostley::tasks {

namespace {

    // One millisecond over 30 days (30 * 86,400,000 = 2,592,000,000), because the sweep keeps ages
    // below this value: a session exactly 30 days old stays, and one a millisecond older goes.
    constexpr std::uint64_t stale_session_ms = 2'592'000'001;

    std::optional<std::string> read_file(std::filesystem::path const& path)
    {
        return platform::read_whole_file(path.string());
    }

    // Codes 129 to 159 are 128 plus a signal number, as the waiter writes them: 137 is signal 9.
    // The others are compared by bit pattern because the code is signed: -1073741510 has the bits
    // 0xC000013A.
    bool interrupted_code(std::int32_t code)
    {
        auto bits = static_cast<std::uint32_t>(code);
        return (code >= 129 && code <= 159) || code == -1 || bits == 0xC000013A || bits == 0xC000026B || bits == 0x40010004;
    }

    // Whether the session's lock file names another computer.
    bool lock_held_elsewhere(std::filesystem::path const& lock)
    {
        auto text = read_file(lock);
        if (!text)
            return false;
        // A lock that is missing, unparsable or without a host name counts as not held elsewhere,
        // so it does not keep a stale session from being removed.
        auto value = json::parse(*text);
        if (!value || !value->is_object())
            return false;
        auto const* host = value->find("host");
        if (!host || !host->is_string() || host->as_string().empty())
            return false;
        return host->as_string() != platform::host_name();
    }

    // Takes only a non-negative integer. A negative number, a fraction or a string gives nothing,
    // and the sweep then has no time to judge the session by and keeps it.
    std::optional<std::uint64_t> unsigned_member(json::Value const& object, std::string_view key)
    {
        auto const* member = object.find(key);
        if (!member || member->kind() != json::Kind::PosInt)
            return std::nullopt;
        return member->as_u64();
    }

}

RestoreContext take_quit_intent()
{
    auto home = platform::ostley_home();
    if (!home)
        return {};
    // Removed after the read, so one quit's intent explains one start only. When it is missing or
    // cannot be parsed, the context stays empty and unfinished tasks count as interrupted.
    auto file = *home / "intent.json";
    RestoreContext context;
    if (auto text = read_file(file)) {
        if (auto intent = json::from_text<shell::Intent>(*text))
            context.intent = intent->kind == shell::IntentKind::Shutdown ? PauseCause::Shutdown : PauseCause::Quit;
    }
    (void)platform::remove_path(file);
    return context;
}

// Settled statuses are decided first and ignore the exit code. Only a task saved as unfinished is
// judged by its exit file, and the order of those tests matters: a waiting task that exited with 0
// is done, with 1 it is paused, while a running task that exited with 1 has failed.
RestoredStatus classify_restored_task(Entry const& entry, std::optional<std::int32_t> exit_code, RestoreContext const& context)
{
    auto by_intent = context.intent.value_or(PauseCause::Interrupted);
    switch (entry.status) {
    case TaskStatus::Stopped:
        if (entry.stop_cause == TaskStopCause::User)
            return { TaskStatus::Stopped, std::nullopt };
        // Only the user's own stop stays a stop; one with another cause, or none, comes back as
        // paused by a quit.
        return { TaskStatus::Paused, PauseCause::Quit };
    case TaskStatus::Paused:
        return { TaskStatus::Paused, entry.pause ? entry.pause->cause : PauseCause::Interrupted };
    case TaskStatus::Done:
    case TaskStatus::Failed:
    case TaskStatus::Merged:
    case TaskStatus::Discarded:
        return { entry.status, std::nullopt };
    default:
        break;
    }
    // No exit file means that nobody saw the agent end, so the quit intent, or an interruption
    // when there is none, is the cause.
    if (!exit_code)
        return { TaskStatus::Paused, by_intent };
    if (*exit_code == 0)
        return { TaskStatus::Done, std::nullopt };
    if (*exit_code == 75)
        return { TaskStatus::Paused, PauseCause::Network };
    if (interrupted_code(*exit_code) || entry.status == TaskStatus::Waiting)
        return { TaskStatus::Paused, by_intent };
    return { TaskStatus::Failed, std::nullopt };
}

LiveTask build_restored_task(Entry const& entry, TaskStatus status, std::filesystem::path const& log)
{
    LiveTask task;
    task.live = entry.live;
    // Relies on the order of TaskStatus, with the finished statuses from Done on. It tests the
    // saved status, not the new one: a task saved as running that turns out to be done may have
    // logged more since the save, so its provenance is rebuilt from the log.
    bool finished = entry.status >= TaskStatus::Done;
    if (entry.prov_cached && finished)
        task.provenance = entry.provenance;
    else
        task.provenance = sessions::touched_files_from_lines(entry.provenance, log, entry.live.workspace);
    task.attention.status = status;
    task.attention.revision = entry.revision;
    if (status == TaskStatus::Stopped)
        task.attention.stop_cause = TaskStopCause::User;
    if (status == TaskStatus::Paused)
        task.attention.pause = entry.pause;
    task.started_at = entry.started_at;
    task.pid = entry.pid;
    task.pid_start_time = entry.pid_start_time;
    task.window = entry.window;
    task.incomplete = entry.incomplete;
    write_authored(task.provenance);
    return task;
}

// The entry is copied so that the pause can be stamped before the live task is built from it. The
// copy keeps its saved status, which the choice between cached and rebuilt provenance depends on.
void restore_saved_task(LiveTasks& live_tasks, Entry const& entry, TaskFiles const& files, RestoreContext const& context,
    std::uint64_t now_seconds)
{
    auto code = read_task_exit_code(files);
    auto [status, cause] = classify_restored_task(entry, code, context);
    Entry stamped = entry;
    std::optional<std::int32_t> exit_code = code;
    if (status == TaskStatus::Paused) {
        auto pause_cause = cause.value_or(PauseCause::Interrupted);
        bool same = entry.pause && entry.pause->cause == pause_cause;
        // A pause with an unchanged cause keeps its first time, so repeated restarts do not make
        // it look recent: paused by a quit at 1000 and restored at 5000, it still says 1000. A new
        // cause gets 5000.
        stamped.pause = Pause { pause_cause, same ? entry.pause->at : now_seconds };
        exit_code = 75;
    } else {
        stamped.pause.reset();
    }
    auto task = build_restored_task(stamped, status, files.log);
    // Writes still pending in the provenance replace the saved list of incomplete files; when
    // there are none, the saved list stands.
    if (status == TaskStatus::Paused && !task.provenance.pending_writes.empty()) {
        task.incomplete.clear();
        for (auto const& [id, path] : task.provenance.pending_writes)
            task.incomplete.push_back(path);
    }
    task.exit_code = exit_code;
    live_tasks.insert(std::move(task));
}

void sweep_stale_agent_sessions(std::filesystem::path const& folder, std::uint64_t now_ms)
{
    auto opened = platform::Folder::open(folder);
    auto entries = opened ? opened->list() : std::unexpected(opened.error());
    if (!entries)
        return;
    for (auto const& item : *entries) {
        auto path = folder / item.name;
        if (path.extension() != ".json")
            continue;
        auto text = read_file(path);
        if (!text)
            continue;
        auto session = json::parse(*text);
        if (!session || !session->is_object())
            continue;
        // The time of the pause comes first. Without one, the last update counts, but only for a
        // session cut off in mid-turn. A session with neither mark is kept however old it is.
        std::optional<std::uint64_t> mark;
        if (auto const* paused = session->find("paused"); paused && paused->is_object())
            mark = unsigned_member(*paused, "at");
        if (!mark) {
            auto const* in_turn = session->find("inTurn");
            if (in_turn && in_turn->is_bool() && in_turn->as_bool())
                mark = unsigned_member(*session, "updatedAt");
        }
        if (!mark)
            continue;
        // A mark later than the clock gives age 0 instead of wrapping round to a huge age that
        // would delete the session.
        auto age = now_ms > *mark ? now_ms - *mark : 0;
        auto lock = path;
        // The lock sits beside its session under the same stem: abc.json has abc.lock. It is read
        // only once the age test has passed.
        lock.replace_extension(".lock");
        if (age < stale_session_ms || lock_held_elsewhere(lock))
            continue;
        (void)platform::remove_path(path);
        (void)platform::remove_path(lock);
    }
}

void load_saved_tasks(TaskRuntime& runtime)
{
    auto home = platform::ostley_home();
    if (!home)
        return;
    // One time for the whole load, so all tasks paused by this restore carry the same moment.
    auto now = unix_seconds_now();
    auto manifest = load_manifest(*home / "tasks.json", now);
    note_loaded_tasks(runtime, manifest.tasks);
    auto context = take_quit_intent();
    if (auto root = platform::home_folder())
        sweep_stale_agent_sessions(*root / ".nestrel" / "agent" / "sessions", unix_millis_now());
    auto folder = *home / "tasks";
    // Goes from the last saved entry to the first. An id that is not valid is skipped before any
    // file path is made from it.
    for (auto it = manifest.tasks.rbegin(); it != manifest.tasks.rend(); ++it) {
        if (valid_task_id(it->live.task_id))
            restore_saved_task(runtime.live_tasks, *it, task_file_paths(folder, it->live.task_id), context, now);
    }
    save_tasks_json(runtime);
}

void stop_live_tasks(TaskRuntime& runtime, PauseCause cause)
{
    // Works on a copy of the list, since each pass removes an id from the registry. Starts that
    // have no pid yet are not in it and are left as they are.
    for (auto const& [task_id, pid] : task_slots::running_with_pids(runtime.running)) {
        // Read before the process is ended, so that the kill gets the pid together with the start
        // time of the process that held it.
        auto start_time = platform::process_start_time(static_cast<int>(pid));
        // Once the id is gone, the run's waiter finds nothing to remove and reports -1 in place of
        // the agent's own code.
        task_slots::finish_running_task(runtime.running, runtime.slots, task_id);
        if (auto cell = runtime.live_tasks.get(task_id)) {
            std::lock_guard lock(cell->mutex);
            auto& state = cell->task.attention;
            state.pause_request = cause;
            state.stopping = true;
            record_agent_exit(state, UnknownExitCode);
            cell->task.exit_code = 75;
        }
        kill_process_tree(pid, start_time);
    }
}

}
