#include "tasks/ask_launch.h"

#include "signin/credential_store.h"
#include "tasks/supervisor.h"

#include <fmt/format.h>

namespace ostley::tasks {

Result<platform::SpawnSpec> ask_spawn_spec(std::filesystem::path const& script, std::string const& folder, std::string_view key, std::string_view url)
{
    auto [node, env] = TRY(node_command(agent_environment(key, url, {})));
    platform::SpawnSpec spec;
    spec.program = node;
    spec.args = { script.string(), "stream", "--ask", "--gateway", without_trailing_slashes(url) };
    spec.cwd = folder;
    spec.env = env_entries(env);
    spec.stdin_mode = platform::Stdio::Pipe;
    spec.stdout_mode = platform::Stdio::Pipe;
    spec.stderr_mode = platform::Stdio::Null;
    return spec;
}

Result<std::string> start_ask(platform::WebviewShell& app, ask_session::AskProcs& procs, std::string const& cwd)
{
    auto credentials = TRY(signin::credentials_to("ask about this project"));
    std::optional<std::filesystem::path> resources;
    if (auto folder = app.resource_folder())
        resources = *folder;
    auto script = TRY(agent_bundle_path(resources));
    auto spec = TRY(ask_spawn_spec(script, cwd, credentials.key, credentials.url));
    auto child = platform::spawn(spec);
    if (!child) {
        // The system's own words, without the starter's "could not start node: " before them.
        std::string_view text = child.error().message;
        if (auto prefix = fmt::format("could not start {}: ", spec.program); text.starts_with(prefix))
            text.remove_prefix(prefix.size());
        return fail(fmt::format("ask could not start: {}", text));
    }
    return procs.add(app, std::move(*child));
}

}
