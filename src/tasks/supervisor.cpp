/*
 * Builds the environments and command lines for child programs and starts a task's agent. Every
 * environment begins as a filtered copy of this program's own, to which fixed and task-specific
 * pairs are appended. For an agent, launch_agent_process has agent_spawn_spec put program,
 * arguments, environment and redaction together, then open_task_output ties the result to the
 * task's log and spawns it. The functions share no changing state; a failure on the way comes back
 * as a Result.
 */
#include "tasks/supervisor.h"

#include "base/utf8.h"

#include "platform/client_identity.h"
#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/pipe_io.h"
#include "tasks/output_redaction.h"
#include "tasks/task_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ostley::tasks {

namespace {

    // What an agent child is given of this program's environment. Names are compared exactly, as the
    // system does; LC_ and XDG_ stand for every name they begin.
    constexpr std::array passthrough_names = {
        std::string_view("HOME"), std::string_view("USER"), std::string_view("LOGNAME"), std::string_view("LANG"),
        std::string_view("LC_"), std::string_view("TMPDIR"), std::string_view("XDG_"), std::string_view("DISPLAY"),
        std::string_view("WAYLAND_DISPLAY"), std::string_view("DBUS_SESSION_BUS_ADDRESS"), std::string_view("SHELL"),
        std::string_view("TERM"),
    };

    // Added to the pass-through names for cli_environment alone. Proxy names stand in both cases
    // because names are compared exactly and programs differ in which case they read.
    constexpr std::array network_names = {
        std::string_view("XDG_CONFIG_HOME"), std::string_view("XDG_DATA_HOME"), std::string_view("NODE_EXTRA_CA_CERTS"),
        std::string_view("HTTPS_PROXY"), std::string_view("HTTP_PROXY"), std::string_view("NO_PROXY"), std::string_view("ALL_PROXY"),
        std::string_view("https_proxy"), std::string_view("http_proxy"), std::string_view("no_proxy"), std::string_view("all_proxy"),
        std::string_view("SSL_CERT_FILE"), std::string_view("SSL_CERT_DIR"),
    };

    // A GitHub agent run's: gh's own configuration folder, and the proxy and certificate names.
    constexpr std::array github_names = {
        std::string_view("GH_CONFIG_DIR"), std::string_view("XDG_CONFIG_HOME"), std::string_view("HTTPS_PROXY"),
        std::string_view("HTTP_PROXY"), std::string_view("NO_PROXY"), std::string_view("ALL_PROXY"), std::string_view("https_proxy"),
        std::string_view("http_proxy"), std::string_view("no_proxy"), std::string_view("all_proxy"), std::string_view("SSL_CERT_FILE"),
        std::string_view("SSL_CERT_DIR"),
    };

    // Names that the caller's extra pairs may not set. agent_environment drops such a pair without
    // an error, so a project secret cannot put its own value beside the key, address or task id
    // set here.
    constexpr std::array reserved_names = {
        std::string_view("NESTREL_URL"), std::string_view("VEMRA_DEV_URL"), std::string_view("NESTREL_CONFIG"),
        std::string_view("NESTREL_API_KEY"), std::string_view("NESTREL_DEV_URL"), std::string_view("NESTREL_TASK_ID"),
        std::string_view("VEMRA_PROOF_TASK"), std::string_view("NESTREL_SHELL_ACTIVE"), std::string_view("NESTREL_CLIENT_SURFACE"),
        std::string_view("NESTREL_CLIENT_SESSION"),
    };

    // The program's environment as pairs, each kept under its pass-through spelling.
    EnvList environment_base(std::vector<std::string> const& process_env, std::vector<std::string_view> const& extra)
    {
        EnvList pairs;
        for (auto const& entry : process_env) {
            // The cut is at the first "=", so "A=b=c" gives the name A and the value "b=c".
            // Entries without a name or without "=" are left out.
            auto eq = entry.find('=');
            if (eq == std::string::npos || eq == 0)
                continue;
            std::string_view name(entry.data(), eq);
            std::string_view value(entry.data() + eq + 1, entry.size() - eq - 1);
            // A variable whose name or value is not valid UTF-8 is left out whole rather than
            // passed on altered.
            if (!is_utf8(name) || !is_utf8(value))
                continue;
            if (auto spelling = passthrough_name(name, extra))
                pairs.emplace_back(std::move(*spelling), std::string(value));
        }
        return pairs;
    }

    // Appends without looking for an earlier pair, so setting a name twice leaves both pairs in
    // the list. Callers that must not repeat a name have to check first, as agent_spawn_spec does
    // with has_pair.
    void set_pair(EnvList& env, std::string_view name, std::string value)
    {
        env.emplace_back(std::string(name), std::move(value));
    }

    bool has_pair(EnvList const& env, std::string_view name)
    {
        return std::ranges::any_of(env, [&](auto const& pair) { return pair.first == name; });
    }


}

// Takes off every slash at the end, not just one: "a//" becomes "a", and a text of slashes alone
// becomes empty.
std::string without_trailing_slashes(std::string_view url)
{
    while (!url.empty() && url.back() == '/')
        url.remove_suffix(1);
    return std::string(url);
}

std::optional<std::string> passthrough_name(std::string_view name, std::vector<std::string_view> const& extra)
{
    for (auto known : passthrough_names) {
        // A listed name that ends in "_" is a prefix and needs at least one character after it:
        // LC_ALL passes, a bare LC_ does not. Other names must match whole, so LANG does not let
        // LANGUAGE through.
        bool prefix = known.ends_with('_');
        if (prefix ? (name.starts_with(known) && name.size() > known.size()) : name == known)
            return std::string(name);
    }
    // Extra names are compared whole; a "_" at the end does not make a prefix here.
    for (auto known : extra) {
        if (name == known)
            return std::string(known);
    }
    return std::nullopt;
}

EnvList agent_environment(std::vector<std::string> const& process_env, std::string_view key, std::string_view url, EnvList const& extra)
{
    // PATH is handed on from this program's environment here, while cli_environment and
    // gh_environment are given theirs as an argument.
    auto env = environment_base(process_env, { "PATH" });
    set_pair(env, "NESTREL_API_KEY", std::string(key));
    set_pair(env, "NESTREL_URL", without_trailing_slashes(url));
    set_pair(env, "NESTREL_SHELL_ACTIVE", "1");
    set_pair(env, "NESTREL_CONFIG", "/dev/null");
    set_pair(env, "NESTREL_CLIENT_SURFACE", std::string(platform::client_surface));
    for (auto const& [name, value] : extra) {
        if (std::ranges::find(reserved_names, std::string_view(name)) == reserved_names.end())
            set_pair(env, name, value);
    }
    return env;
}

EnvList agent_environment(std::string_view key, std::string_view url, EnvList const& extra)
{
    return agent_environment(platform::current_environment(), key, url, extra);
}

EnvList cli_environment(std::vector<std::string> const& process_env, std::string_view path_value, std::optional<GatewayAccess> const& credentials)
{
    auto env = environment_base(process_env, std::vector<std::string_view>(network_names.begin(), network_names.end()));
    set_pair(env, "PATH", std::string(path_value));
    set_pair(env, "NO_COLOR", "1");
    set_pair(env, "NESTREL_CONFIG", "/dev/null");
    set_pair(env, "NESTREL_CLIENT_SURFACE", std::string(platform::client_surface));
    // Without credentials the child gets neither key nor address, even when this program's
    // environment has them, since neither name is on a pass-through list.
    if (credentials) {
        set_pair(env, "NESTREL_API_KEY", credentials->key);
        set_pair(env, "NESTREL_URL", without_trailing_slashes(credentials->url));
    }
    return env;
}

EnvList gh_environment(std::vector<std::string> const& process_env, std::string_view path_value)
{
    // GH_TOKEN and GITHUB_TOKEN match neither list, so tokens set in this program's environment do
    // not enter the result.
    auto env = environment_base(process_env, std::vector<std::string_view>(github_names.begin(), github_names.end()));
    set_pair(env, "PATH", std::string(path_value));
    set_pair(env, "GH_PROMPT_DISABLED", "1");
    set_pair(env, "NO_COLOR", "1");
    return env;
}

std::optional<std::string> inside_task_folders(std::string_view project, std::string_view workspace)
{
    // Both paths are resolved first, so that a symbolic link or ".." in either does not spoil the
    // comparison. A path that cannot be resolved gives no cache.
    auto resolved_root = platform::real_path(std::filesystem::path(project));
    if (!resolved_root)
        return std::nullopt;
    auto resolved_folder = platform::real_path(std::filesystem::path(workspace));
    if (!resolved_folder)
        return std::nullopt;
    auto const& root = *resolved_root;
    auto const& folder = *resolved_folder;
    for (auto const* kind : { "worktrees", "flows" }) {
        auto base = root / ".nestrel" / kind;
        // Compares whole path components. With the project /p, the workspace /p/.nestrel/flows/x
        // uses up the base with "x" left over and gives /p/.nestrel/cache/target;
        // /p/.nestrel/flows leaves nothing over, and /p/.nestrel/flows-old differs in its last
        // component, so neither matches.
        auto [b, f] = std::ranges::mismatch(base, folder);
        if (b == base.end() && f != folder.end())
            return (root / ".nestrel" / "cache" / "target").string();
    }
    return std::nullopt;
}

Result<platform::SpawnSpec> agent_spawn_spec(AgentLaunch const& launch, AgentTask const& task)
{
    auto [node, env] = TRY(node_command(agent_environment(launch.key, launch.url, launch.extra)));
    platform::SpawnSpec spec;
    spec.program = node;
    spec.args = { launch.script.string(), "stream", "--gateway", without_trailing_slashes(launch.url) };
    if (task.resume_session) {
        spec.args.push_back("--resume");
        spec.args.push_back(*task.resume_session);
    }
    spec.args.push_back("--attended");
    if (task.allow_all)
        spec.args.push_back("--dangerously-allow-all");
    spec.cwd = task.workspace;
    if (!task.project.empty())
        set_pair(env, "NESTREL_PROJECT_DIR", task.project);
    if (!task.task_id.empty())
        set_pair(env, "NESTREL_TASK_ID", task.task_id);
    // A CARGO_TARGET_DIR among the project's own pairs wins over the shared cache. Looking at
    // `extra` is enough, because the pass-through lists do not let that name in from this
    // program's environment.
    if (!has_pair(launch.extra, "CARGO_TARGET_DIR")) {
        if (auto cache = inside_task_folders(task.project, task.workspace))
            set_pair(env, "CARGO_TARGET_DIR", *cache);
    }
    if (task.dev_url)
        set_pair(env, "VEMRA_DEV_URL", *task.dev_url);
    // NESTREL_TASK_ID is set for any id that is not empty, this one only for an id that
    // valid_task_id accepts.
    if (valid_task_id(task.task_id))
        set_pair(env, "VEMRA_PROOF_TASK", task.task_id);
    set_pair(env, "NESTREL_NETWORK_PAUSE_S", std::to_string(task.network_pause_s));
    // The list is turned into the spec's entries here, so a pair added to `env` after this line
    // would not reach the agent.
    spec.env = env_entries(env);
    auto secrets = launch.secrets;
    // The key is not among the launch's secrets and has to be added, or the redaction would not be
    // told of it.
    secrets.push_back(launch.key);
    return under_redaction(std::move(spec), secrets);
}

Result<platform::Child> open_task_output(platform::SpawnSpec spec, TaskFiles const& files)
{
    if (auto made = platform::make_folders(files.log.parent_path()); !made)
        return fail(made.error().text);
    (void)platform::remove_path(files.exit);
    auto folder = platform::Folder::open(files.log.parent_path());
    if (!folder)
        return fail(folder.error().text);
    // Appending keeps the output of earlier runs. A newly made log can be read and written by its
    // owner alone.
    auto opened = folder->open_append(files.log.filename().string(), 0600);
    if (!opened)
        return fail(opened.error().text);
    auto out = std::move(*opened);
    auto duplicated = platform::duplicate(out);
    if (!duplicated)
        return fail(duplicated.error().text);
    auto err = std::move(*duplicated);
    // The spec takes bare descriptor numbers, so `out` and `err` must stay alive until spawn has
    // returned.
    spec.stdin_mode = platform::Stdio::Pipe;
    spec.stdout_mode = platform::Stdio::Fd;
    spec.stdout_fd = out.get();
    spec.stderr_mode = platform::Stdio::Fd;
    spec.stderr_fd = err.get();
    spec.merge_stderr_into_stdout = false;
    // In a group of its own the agent does not get the signals a terminal sends to this program's
    // group, such as Ctrl-C.
    spec.new_process_group = true;
    auto child = TRY(platform::spawn(spec));
    // With a non-blocking pipe, a write to an agent that has stopped reading fails at once when
    // the pipe is full instead of holding up the writer.
    if (auto& input = child.stdin_pipe())
        (void)platform::set_nonblocking(input);
    return child;
}

Result<platform::Child> launch_agent_process(AgentLaunch const& launch, AgentTask const& task)
{
    auto spec = TRY(agent_spawn_spec(launch, task));
    // Only errors from here on get the "spawn failed" prefix, including those of the log folder
    // and file; an error from building the spec is returned as it is.
    auto child = open_task_output(std::move(spec), launch.files);
    if (!child)
        return fail(fmt::format("spawn failed: {}", child.error().message));
    return child;
}

void kill_process_tree(std::uint32_t pid, std::optional<std::uint64_t> start_time)
{
    (void)platform::kill_process_tree(platform::ProcessId { static_cast<int>(pid), start_time });
}

}
