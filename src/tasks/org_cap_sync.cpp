/*
 * Asks the coding agent for the organisation's live-agent cap by running its script as a child
 * process and reading the JSON it prints. refresh_org_capacity is the way in through the gate,
 * which notes the start before the run, so a failed run also uses up its 300 seconds. Failures
 * travel back as error results, and org_cap_report turns the outcome into one line.
 */
#include "tasks/org_cap_sync.h"
#include "base/ascii.h"

#include "json/json.h"
#include "platform/regular_files.h"
#include "tasks/supervisor.h"

#include <fmt/format.h>

#include <cstdlib>
#include <thread>

namespace ostley::tasks {

namespace {

}

Result<OrgCap> sync_org_capacity(std::string_view script, Result<signin::GatewayCredentials> const& credentials, std::chrono::milliseconds timeout)
{
    if (!credentials)
        return std::unexpected(credentials.error());
    EnvList extra;
    // Only variables that are set are passed on; an unset one is left out, not sent as empty.
    for (auto const* name : { "VEMRA_SLOTS_DIR", "VEMRA_MAX_LIVE_AGENTS" }) {
        if (char const* value = std::getenv(name))
            extra.emplace_back(name, value);
    }
    auto [node, env] = TRY(node_command(agent_environment(credentials->key, credentials->url, extra)));
    platform::SpawnSpec spec;
    spec.program = node;
    spec.args = { std::string(script), "slots", "sync", "--json" };
    spec.env = env_entries(env);
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Pipe;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = TRY(platform::spawn(spec));

    // The output is drained while the agent runs, so a long answer cannot stall it.
    std::string output;
    // The thread writes into a local string by reference, so each return below joins it first.
    std::thread reader([fd = child.take_stdout(), &output]() mutable {
        char buffer[4096];
        for (;;) {
            auto n = platform::read_some(fd, buffer, sizeof buffer);
            if (!n || *n == 0)
                return;
            output.append(buffer, *n);
        }
    });
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        auto ended = child.try_wait();
        if (!ended) {
            // The kill comes before the join because the reader returns only at the end of the
            // pipe or on a read error.
            child.kill_tree();
            (void)child.wait();
            reader.join();
            return std::unexpected(ended.error());
        }
        if (*ended)
            break;
        // The limit is checked between sleeps of 100 ms, so a run may last slightly longer than
        // the timeout.
        if (std::chrono::steady_clock::now() - start > timeout) {
            child.kill_tree();
            (void)child.wait();
            reader.join();
            return fail("slots sync timed out");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The output may be read only after the join, when nothing appends to it any more.
    reader.join();
    auto value = json::parse(trim_ascii(output));
    // Unparsable output, a value that is not an object and a missing key all end as "no answer".
    // The child's exit status plays no part.
    auto const* cap = value && value->is_object() ? value->find("org_cap") : nullptr;
    if (!cap)
        return fail("slots sync: no answer");
    if (cap->kind() == json::Kind::PosInt)
        return OrgCap(cap->as_u64());
    // An org_cap of another kind, such as null, is a successful answer without a cap, which the
    // report prints as "none".
    return OrgCap();
}

Result<OrgCap> sync_org_capacity(std::string_view script)
{
    return sync_org_capacity(script, signin::load_gateway_credentials());
}

OrgCapRefresh refresh_org_capacity(OrgCapGate& gate, std::string_view script)
{
    return gate.refresh(std::chrono::steady_clock::now(), [&] { return sync_org_capacity(script); });
}

std::optional<std::string> org_cap_report(OrgCapRefresh const& outcome)
{
    auto const* result = std::get_if<Result<OrgCap>>(&outcome);
    if (!result)
        return std::nullopt;
    if (!*result)
        return fmt::format("ostley: org cap not refreshed: {}", result->error().message);
    return fmt::format("ostley: org live-agent cap {}", **result ? std::to_string(***result) : std::string("none"));
}

}
