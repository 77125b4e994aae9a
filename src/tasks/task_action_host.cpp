/*
 * Carries out the actions on a live task against the running program: writing to its log and its
 * agent's stdin, ending its process, and merging or discarding its copy. open_action_host copies
 * what it needs from the LiveTask into a host object, whose methods then work on the program's
 * shared TaskRuntime and managed states. Stop records are built from read_task_log and written
 * through append_task_log_line, which needs to happen before end_task_process.
 */
#include "tasks/task_action_host.h"

#include "base/unicode_text.h"
#include "base/utf8.h"
#include "json/json.h"
#include "platform/read_file.h"
#include "tasks/agent_input.h"
#include "tasks/attachments.h"
#include "tasks/copy_trash.h"
#include "tasks/run_boundary.h"
#include "tasks/supervisor.h"
#include "tasks/task_runtime.h"
#include "worktrees/merge_paths.h"


namespace ostley::tasks {

namespace {

    constexpr std::string_view not_running = "session is not running";

    // Start-up manages every state a host uses; its absence is a fault of the program itself.
    template<typename S>
    Result<std::shared_ptr<S>> managed(platform::WebviewShell& app, std::string_view type_name)
    {
        // The type name serves only the error text; the lookup goes by the template type.
        if (auto object = app.state().get<S>())
            return object;
        return fail(fmt::format("state for type {} is not managed", type_name));
    }

    // Task details are copies, so they stay readable after the task's live entry is gone. The
    // shell and the runtime are held by reference and must outlive the host.
    class AppActionHost final : public TaskActionHost {
    public:
        AppActionHost(platform::WebviewShell& app, LiveTask const& task)
            : m_app(app)
            , m_runtime(task_runtime(app))
            , m_task_id(task.live.task_id)
            , m_cwd(task.live.cwd)
            , m_workspace(task.live.workspace)
            , m_branch(task.live.branch)
            , m_safe_copy(task.live.isolation == "worktree" && !task.live.branch.empty())
            , m_pid_start_time(task.pid_start_time)
            , m_pid(task.pid)
        {
            // Without a tasks folder the host is still made, with m_files empty: appending then
            // fails and the log reads as empty.
            if (auto folder = tasks_folder())
                m_files = task_file_paths(*folder, m_task_id);
        }

        Result<void> append_task_log_line(std::string const& line) override
        {
            if (!m_files)
                return fail("no home directory");
            return append_text_line(m_files->log, line);
        }

        Result<void> deliver_agent_line(std::string const& line) override
        {
            // A line that cannot be handed to the task's stdin is reported with the fixed
            // not-running text, whatever the cause.
            if (!send_task_input(m_runtime.stdins, m_task_id, line))
                return fail(std::string(not_running));
            return {};
        }

        // The tree is ended before the agent's stdin is closed: an agent that exits as soon as its
        // input closes would otherwise be closed by its waiter first, and its children never ended.
        void end_task_process() override
        {
            end_process_tree();
            task_slots::stdins_remove(m_runtime.stdins, m_task_id);
        }

    private:
        void end_process_tree()
        {
            // Read while the task is still in `Running`: its waiter does not reap the agent before it
            // left, so this start time is the agent's own and guards the kill against a reused pid.
            std::optional<std::uint64_t> start_time;
            if (m_pid)
                start_time = platform::process_start_time(static_cast<int>(*m_pid));
            auto removed = task_slots::finish_running_task(m_runtime.running, m_runtime.slots, m_task_id);
            if (removed && *removed && !m_pid_start_time)
                kill_process_tree(**removed, *removed == m_pid ? start_time : std::nullopt);
        }

    public:
        void warn_task_log(std::string_view text) override
        {
            // Compact JSON escapes line breaks inside strings, so a text of several lines still
            // takes one line of the log.
            auto record = json::Value::object();
            record.set("text", text);
            record.set("type", "ostley_warn");
            (void)append_task_log_line(json::write_compact(record));
        }

        Result<std::string> merge_task(std::string_view head, std::string_view base) override
        {
            // A task without its own copy is refused here, whereas discard_task_copy reports
            // success for it and leaves the folder alone.
            if (!m_safe_copy)
                return fail("Nothing to merge — this task worked directly in the folder");
            auto merges = TRY(managed<worktrees::Merges>(m_app, "worktrees::Merges"));
            auto key = worktrees::repo_lock_key(m_cwd);
            auto merged = TRY(worktrees::merge_task_checked(*merges, key, m_workspace, m_cwd, m_branch, head, base));
            // Reached only after a successful merge; a failed one returns above and leaves the
            // registry entry in place, so the task is still known.
            m_runtime.registry.remove(m_task_id);
            return merged;
        }

        Result<void> discard_task_copy() override
        {
            if (!m_safe_copy)
                return {};
            auto trash = TRY(managed<CopyTrash>(m_app, "tasks::CopyTrash"));
            return trash->stage_copy(m_cwd, m_workspace);
        }

        std::string read_task_log() override
        {
            if (!m_files)
                return {};
            auto log = platform::read_whole_file(m_files->log.string());
            // A log that is missing, unreadable or not valid UTF-8 comes back as empty text, with
            // no error for the caller to see.
            return log && is_utf8(*log) ? *log : std::string();
        }

        Result<std::vector<StagedAttachment>> stage_reply_attachments(std::vector<AttachIn> const& attachments) override
        {
            return stage_attachments(m_workspace, m_task_id, attachments);
        }

    private:
        platform::WebviewShell& m_app;
        TaskRuntime& m_runtime;
        std::string m_task_id;
        std::string m_cwd;
        std::string m_workspace;
        std::string m_branch;
        // True only for worktree isolation with a branch name that is not empty; it decides
        // whether there is a copy to merge or discard.
        bool m_safe_copy { false };
        std::optional<std::string> m_pid_start_time;
        std::optional<std::uint32_t> m_pid;
        std::optional<TaskFiles> m_files;
    };

}

// The caller owns the host and must let it go before `app`, which it keeps by reference; `task` is
// needed only during this call.
std::unique_ptr<TaskActionHost> open_action_host(platform::WebviewShell& app, LiveTask const& task)
{
    return std::make_unique<AppActionHost>(app, task);
}

}
