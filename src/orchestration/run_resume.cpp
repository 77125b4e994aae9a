/*
 * Checks that a run may be taken up, then starts a new agent process on it without waiting for it
 * to finish. The two public functions make their own checks and meet in start_detached, which
 * collects the credentials, the node program and the environment, spawns the agent and leaves a
 * thread to reap it. Success therefore means only that the process and its waiter were started;
 * what the agent does later is not reported here.
 */
#include "orchestration/run_resume.h"

#include "orchestration/agent_cli.h"
#include "orchestration/agent_folders.h"
#include "orchestration/run_ids.h"
#include "orchestration/run_listing.h"
#include "platform/process.h"
#include "signin/credential_store.h"
#include "tools/node_discovery.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <memory>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace ostley::orchestration {

namespace {

    // Starts the agent detached and hands it to a thread that only waits for it.
    Result<void> start_detached(std::vector<std::string> args, std::string const& folder)
    {
        auto credentials = TRY(signin::credentials_to("resume a run"));
        auto node = TRY(tools::find_node(tools::tool_path_env()));
        auto env = tasks::agent_environment(credentials.key, credentials.url, {});
        // Any PATH already in the list is erased first, so that the agent sees a single entry: the
        // one that came with the node program found above.
        std::erase_if(env, [](auto const& pair) { return pair.first == "PATH"; });
        env.emplace_back("PATH", node.path);

        platform::SpawnSpec spec;
        spec.program = node.node;
        spec.args = std::move(args);
        spec.cwd = folder;
        spec.env = tasks::env_entries(env);
        spec.stdin_mode = platform::Stdio::Null;
        spec.stdout_mode = platform::Stdio::Null;
        spec.stderr_mode = platform::Stdio::Null;
        spec.new_session = true;
        auto child = platform::spawn(spec);
        if (!child) {
            // The spawn error may already begin with these words. Cutting them off keeps the
            // message from saying "could not start" twice and leaves the cause after the colon.
            auto lead = fmt::format("could not start {}: ", spec.program);
            auto text = child.error().message.starts_with(lead) ? child.error().message.substr(lead.size())
                                                                : child.error().message;
            return fail(fmt::format("could not start the coding agent: {}", text));
        }
        // The waiter shares the agent with this function, so that an agent whose waiter cannot
        // start is still here to be ended and reaped rather than left to end as a zombie.
        auto agent = std::make_shared<platform::Child>(std::move(*child));
        try {
            std::thread([agent]() {
                ::pthread_setname_np(::pthread_self(), "run-resume");
                (void)agent->wait();
            }).detach();
        } catch (std::system_error const& error) {
            // The kill must come before the wait, which would otherwise block the caller until the
            // agent ended by itself.
            agent->kill_tree();
            (void)agent->wait();
            return fail(fmt::format("could not start the coding agent: {}", error.what()));
        }
        return {};
    }

}

Result<void> resume_parallel_run(
    std::optional<std::string> const& resource_folder, std::string const& cwd, std::string const& run_id)
{
    auto script = TRY(agent_script(resource_folder));
    // The id is checked before it is used to look up the run's records.
    if (!is_agent_run_id(run_id))
        return fail(fmt::format("not a run id: {}", run_id));
    auto folder = TRY(canonical_folder(cwd));
    if (!run_is_resumable(folder, run_id))
        return fail(fmt::format("run {} cannot be resumed now (an agent is running it, or it has no journal)", run_id));
    // True means that the run would ask before each change. The agent's standard input is the null
    // device, so no question could be answered, and the user is sent to a terminal instead.
    if (read_run_program(folder, run_id))
        return fail(fmt::format(
            "run {0} asks before each change; resume it in a terminal: nestrelctl tasks resume {0}", run_id));
    return start_detached({ script, "tasks", "resume", run_id }, folder);
}

Result<void> resume_flow_run(std::optional<std::string> const& resource_folder, std::string const& cwd,
    std::string const& run_id, bool unattended)
{
    auto script = TRY(agent_script(resource_folder));
    if (!is_agent_run_id(run_id))
        return fail(fmt::format("not a run id: {}", run_id));
    // The result is dropped: this call only makes a sign-in problem come out before the folder is
    // checked. start_detached fetches the credentials again for the agent's environment.
    TRY(signin::credentials_to("resume a flow"));
    auto folder = TRY(check_project_folder(cwd));
    return start_detached(
        { script, "flow", "resume", run_id, unattended ? "--unattended" : "--attended", "--json" }, folder);
}

}
