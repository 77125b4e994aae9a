/*
 * Takes a start from the spec to a running agent on the calling thread, which blocks for as long
 * as the wait for a slot lasts. The running table ties the steps together: the id is reserved
 * there first, the wait polls it, and the pid is recorded there, so a cancel is noticed at both
 * later points. A failure before the agent exists needs only the cleanup in run_task; after that,
 * the child must be ended first. The child, its input pipe and the file paths are finally moved to
 * the runtime and the task's threads.
 */
#include "tasks/task_launch.h"

#include "json/json.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "sessions/agent_input.h"
#include "sessions/authored_records.h"
#include "sessions/provenance.h"
#include "shell/settings.h"
#include "signin/credential_store.h"
#include "signin/project_secrets.h"
#include "tasks/agent_input.h"
#include "tasks/attention.h"
#include "tasks/run_boundary.h"
#include "tasks/saved_tasks.h"
#include "tasks/task_cmd.h"
#include "tasks/task_ids.h"
#include "tasks/task_runtime.h"
#include "tasks/task_tail.h"
#include "base/unicode_text.h"
#include "worktrees/repo_checks.h"
#include "worktrees/task_copies.h"
#include "worktrees/task_meta.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

namespace ostley::tasks {

namespace {

    std::vector<signin::TranscriptSource> external_agent_dirs()
    {
        // Without a home folder the two transcript folders are looked up under /tmp.
        auto home = platform::home_folder().value_or("/tmp");
        return { { "claude", home / ".claude" / "projects" }, { "codex", home / ".codex" / "sessions" } };
    }

    std::optional<std::string> trimmed_title(TaskSpec const& spec)
    {
        if (!spec.title)
            return std::nullopt;
        // A title of white space alone counts as no title, so callers fall back to the prompt.
        auto title = trim_unicode(*spec.title);
        if (title.empty())
            return std::nullopt;
        return std::string(title);
    }

    Result<void> check_task_spec(TaskSpec& spec, TaskRuntime& runtime)
    {
        if (!valid_task_id(spec.task_id))
            return fail("invalid task id");
        // The excerpt of the earlier transcript replaces whatever prompt the spec carried.
        if (spec.continue_from)
            spec.prompt = TRY(signin::transcript_excerpt(*spec.continue_from, external_agent_dirs(), runtime.transcript_tail));
        // Reserving comes last because run_task leaves without its cleanup when this function
        // fails; an earlier reservation would stay behind after a failed excerpt.
        if (!task_slots::reserve_task_id(runtime.running, spec.task_id))
            return fail("a task with this id is already running");
        return {};
    }

    void report_org_cap(TaskRuntime& runtime, std::filesystem::path const& script)
    {
        // The outcome is only printed to stderr; it does not decide whether the start goes on.
        auto outcome = refresh_org_capacity(runtime.org_cap, script.string());
        if (auto line = org_cap_report(outcome))
            fmt::print(stderr, "{}\n", *line);
    }

    Result<void> wait_for_slot(platform::WebviewShell& app, TaskRuntime& runtime, std::string_view task_id)
    {
        bool queued = false;
        while (true) {
            // Checked before each attempt, so a task cancelled while waiting stops here instead of
            // taking a slot. With the one-second sleep below, a cancel can take about that long to
            // be noticed.
            if (!task_slots::start_still_pending(runtime.running, task_id))
                return fail(std::string(cancelled_during_startup));
            if (runtime.slots.try_acquire(task_id)) {
                // The null reason is sent only if a waiting event went out; a task that gets its
                // slot at once sends neither.
                if (queued)
                    emit_task_queued(app, task_id, std::nullopt);
                return {};
            }
            if (!queued) {
                queued = true;
                emit_task_queued(app, task_id, waiting_for_slot);
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }

    // The resumed session becomes the task's provenance, with the files its authored record lists.
    void seed_resumed_provenance(LiveTasks& live_tasks, std::string_view task_id, std::string_view session_id)
    {
        // The session id becomes part of a file name below, so an ill-formed one ends the work
        // here.
        auto cell = live_tasks.get(task_id);
        if (!cell || !sessions::is_session_id(session_id))
            return;
        std::lock_guard lock(cell->mutex);
        auto& provenance = cell->task.provenance;
        // Set before the record is looked for, so the session is kept even when there is no home
        // folder or readable record.
        provenance.session = std::string(session_id);
        auto home = platform::ostley_home();
        if (!home)
            return;
        auto text = platform::read_whole_file((*home / "authored" / fmt::format("{}.json", session_id)).string());
        if (!text)
            return;
        if (auto record = json::from_text<sessions::Record>(*text)) {
            // Counts the paths taken from the record, whatever insert_touched does with them, so
            // at most MaxTouched are passed on.
            std::size_t taken = 0;
            for (auto const& path : record->written) {
                if (taken++ >= sessions::MaxTouched)
                    break;
                sessions::insert_touched(provenance.touched, path);
            }
        }
    }

    struct Started {
        platform::Child child;
        LaunchInfo info;
    };

    Result<Started> start_agent_for_task(TaskSpec const& spec, AgentLaunch const& launch, shell::Settings const& settings)
    {
        // Tested before any worktree or agent is made, so this failure leaves nothing to undo.
        if (!platform::is_folder(std::filesystem::path(spec.cwd)))
            return fail(fmt::format("workspace no longer exists: {} — its worktree was likely merged or removed; reopen the project from "
                                    "the folder to start a fresh session",
                spec.cwd));
        LaunchInfo info;
        // Worktree isolation asked for in a folder that is not a repository root falls through to
        // the shared branch, and the returned info then says "shared".
        bool worktree = spec.isolation == "worktree" && worktrees::is_repo_root(spec.cwd);
        if (worktree) {
            auto copy = TRY(worktrees::create_task_worktree(spec.cwd, spec.task_id));
            worktrees::write_task_meta(copy.path, spec.task_id, trimmed_title(spec).value_or(spec.prompt));
            info = { copy.path, copy.branch, "worktree", "" };
        } else {
            worktrees::mark_task_meta_running(spec.cwd);
            info = { spec.cwd, "", "shared", "" };
        }
        // Only the exact word "auto" gives "auto"; an empty or unknown mode becomes "manual", in
        // step with allow_all below.
        info.perm = spec.perm_mode == "auto" ? "auto" : "manual";

        AgentTask task;
        task.workspace = info.workspace;
        // The project is the repository when the spec names one, while the workspace is the folder
        // chosen above; the two differ for a worktree.
        task.project = spec.repo.value_or(spec.cwd);
        task.task_id = spec.task_id;
        task.resume_session = spec.resume_id;
        task.allow_all = spec.perm_mode == "auto";
        task.network_pause_s = settings.network_pause_s;
        auto child = launch_agent_process(launch, task);
        if (!child) {
            // Only a worktree made by this call is discarded. A shared folder existed before the
            // start and must stay.
            if (worktree)
                (void)worktrees::discard_failed_worktree(spec.cwd, info.workspace);
            return std::unexpected(std::move(child.error()));
        }
        return Started { std::move(*child), std::move(info) };
    }

    // A started agent that must not run after all: its whole tree is ended and the child reaped.
    void end_started_agent(platform::Child& child)
    {
        child.close_stdin();
        // The kill comes before the wait: the pid is sure to name this child only until it is
        // reaped, and waiting first could block for as long as the agent runs.
        kill_process_tree(static_cast<std::uint32_t>(child.pid()));
        (void)child.wait();
    }

}

void emit_task_queued(platform::WebviewShell& app, std::string_view task_id, std::optional<std::string_view> reason)
{
    auto payload = json::Value::object();
    payload.set("task_id", task_id);
    payload.set("reason", reason ? json::Value(*reason) : json::Value(nullptr));
    app.emit("task-queued", json::write_compact(payload));
}

LiveInfo pending_live_info(TaskSpec const& spec)
{
    LiveInfo live;
    live.task_id = spec.task_id;
    live.prompt = trimmed_title(spec).value_or(spec.prompt);
    live.cwd = spec.repo.value_or(spec.cwd);
    live.workspace = spec.cwd;
    live.isolation = spec.isolation;
    live.perm = spec.perm_mode;
    // A branch in the spec overrides the isolation asked for: "shared" with branch "fix" is
    // recorded as "worktree" on "fix".
    if (spec.branch && !spec.branch->empty()) {
        live.branch = *spec.branch;
        live.isolation = "worktree";
    }
    return live;
}

LiveInfo launch_live_info(TaskSpec const& spec, LaunchInfo const& launch)
{
    auto live = pending_live_info(spec);
    live.workspace = launch.workspace;
    live.perm = launch.perm;
    // The launch supplies branch and isolation only when the spec named no branch. A run in an
    // existing copy is launched as "shared" with an empty branch, which would otherwise wipe out
    // the branch already recorded.
    if (!spec.branch || spec.branch->empty()) {
        live.branch = launch.branch;
        live.isolation = launch.isolation;
    }
    return live;
}

void mark_start_abandoned(LiveTasks& live_tasks, std::string_view task_id)
{
    auto cell = live_tasks.get(task_id);
    if (!cell)
        return;
    // Held over all the changes below, so code that takes the same lock sees the stop and the exit
    // together.
    std::lock_guard lock(cell->mutex);
    record_action_outcome(cell->task, "start-abandoned", ActionReq(action::Stop {}), std::string());
    record_agent_exit(cell->task.attention, UnknownExitCode);
    cell->task.exit_code = -1;
}

EnvList project_secret_env(TaskSpec const& spec)
{
    EnvList env;
    if (!spec.project_id)
        return env;
    for (auto& secret : signin::secrets_for_task(*spec.project_id))
        env.emplace_back(std::move(secret.name), std::move(secret.value));
    return env;
}

Result<Launched> launch_task(platform::WebviewShell& app, std::filesystem::path const& tasks_folder, TaskSpec const& spec,
    std::filesystem::path const& script)
{
    auto& runtime = task_runtime(app);
    auto files = task_file_paths(tasks_folder, spec.task_id);
    auto credentials = TRY(signin::credentials_to("run a task"));
    auto extra = project_secret_env(spec);
    // Copied before the slot variables join the environment, so this list holds the project's
    // secret values and nothing from the slot.
    std::vector<std::string> secrets;
    for (auto const& pair : extra)
        secrets.push_back(pair.second);
    for (auto& pair : runtime.slots.env(spec.task_id))
        extra.push_back(std::move(pair));
    AgentLaunch launch { script, credentials.key, credentials.url, std::move(extra), files, std::move(secrets) };
    auto started = TRY(start_agent_for_task(spec, launch, shell::read_settings(app)));
    auto pid = static_cast<std::uint32_t>(started.child.pid());
    runtime.slots.record_pid(spec.task_id, pid);
    // A refusal is treated as a cancel during the launch. The agent already runs by then, so it is
    // ended here, and the cleanup in run_task gives back the slot and the id.
    if (!task_slots::record_task_pid(runtime.running, spec.task_id, pid)) {
        end_started_agent(started.child);
        return fail(std::string(cancelled_during_startup));
    }
    if (spec.resume_id)
        seed_resumed_provenance(runtime.live_tasks, spec.task_id, *spec.resume_id);
    return Launched { std::move(started.child), std::move(started.info), std::move(files) };
}

Result<LaunchInfo> run_task(platform::WebviewShell& app, TaskSpec spec)
{
    auto& runtime = task_runtime(app);
    TRY(check_task_spec(spec, runtime));
    std::string task_id = spec.task_id;
    // False when the live table already had an entry for this id; the cleanup then closes that
    // entry instead of removing it.
    bool fresh = runtime.live_tasks.begin(pending_live_info(spec));

    // Used by the failures from here on. It does not touch a child process, so a caller that has
    // one ends it first.
    auto cleanup = [&](Error error) -> Result<LaunchInfo> {
        task_slots::finish_running_task(runtime.running, runtime.slots, task_id);
        if (fresh)
            runtime.live_tasks.remove(task_id);
        else
            mark_start_abandoned(runtime.live_tasks, task_id);
        save_tasks_json(runtime);
        return std::unexpected(std::move(error));
    };

    auto resources = app.resource_folder();
    std::optional<std::filesystem::path> resource_folder;
    if (resources)
        resource_folder = *resources;
    // A missing bundle only skips the report here; the second lookup, after the wait, is the one
    // that fails the start.
    if (auto script = agent_bundle_path(resource_folder))
        report_org_cap(runtime, *script);

    if (auto waited = wait_for_slot(app, runtime, task_id); !waited)
        return cleanup(waited.error());

    std::optional<std::string> prompt;
    // A new task sends its prompt; a resumed one sends it only with resume_with_prompt, and
    // otherwise starts without a first message.
    if (!spec.resume_id || spec.resume_with_prompt)
        prompt = spec.prompt;

    LogMark mark;
    // Written before the agent starts, so the boundary precedes this run's output. Without a
    // folder the mark keeps its defaults, and the same lookup below ends the start.
    if (auto folder = tasks_folder())
        mark = write_run_boundary(task_file_paths(*folder, task_id).log);

    auto script = agent_bundle_path(resource_folder);
    if (!script)
        return cleanup(script.error());
    auto folder = tasks_folder();
    if (!folder)
        return cleanup(Error("no home directory"));
    auto launched = launch_task(app, *folder, spec, *script);
    if (!launched)
        return cleanup(launched.error());

    // Attachments wait for the launch because a worktree's path is not known earlier. The agent
    // already runs, so a failure must end it before the cleanup.
    auto staged = stage_task_attachments(spec, launched->info.workspace);
    if (!staged) {
        end_started_agent(launched->child);
        return cleanup(staged.error());
    }

    if (auto input = launched->child.take_stdin()) {
        // A failed write is ignored and does not undo the start. The pipe is stored below with or
        // without a prompt, so it stays open for later input.
        if (prompt)
            (void)sessions::write_agent_input(input, json::to_compact(first_agent_message(*prompt, *staged)));
        task_slots::stdins_insert(runtime.stdins, task_id, std::move(input));
    }

    auto pid = static_cast<std::uint32_t>(launched->child.pid());
    auto identity = runtime.live_tasks.start_run(launch_live_info(spec, launched->info), pid, std::nullopt);
    // The line count of the mark is the first sequence number: with mark.lines at 40, the first
    // published line gets 40 and the next 41.
    runtime.registry.insert(identity, launched->files.log, mark.lines);
    save_tasks_json(runtime);
    auto info = launched->info;
    // Started last, once the stored input, the live entry and the registry entry are in place. The
    // child and the paths are moved away here, so the pid had to be read earlier.
    start_task_threads(app, task_id, std::move(launched->child), std::move(launched->files), mark.size);
    return info;
}

}
