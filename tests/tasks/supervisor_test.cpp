#include "agent_run.h"
#include "json/json.h"
#include "tasks/supervisor.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace ostley;
using namespace ostley::tasks;

namespace {

// Walks the whole list, so the last of several equal names wins. An absent name gives nothing,
// which differs from an empty value.
std::optional<std::string> value_of(EnvList const& env, std::string_view name)
{
    std::optional<std::string> found;
    for (auto const& [n, v] : env) {
        if (n == name)
            found = v;
    }
    return found;
}

// Keeps order and repeats, so comparing the names also catches a variable that is passed twice.
std::vector<std::string> names_of(EnvList const& env)
{
    std::vector<std::string> names;
    for (auto const& [n, v] : env)
        names.push_back(n);
    return names;
}

// The first "env" event the stand-in agent printed into the log text.
json::Value env_event(std::string const& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // On a last line without a newline, end is npos and the length reaches past the text, so
        // substr takes all that is left.
        auto line = text.substr(start, end - start);
        // Lines that are not JSON are skipped, as a log may hold other output.
        if (auto value = json::parse(line); value && value->is_object() && value->find("type")->string_or("") == "env")
            return *value;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    // Not an object, which is what callers test for.
    return {};
}

}

TEST(AgentEnvironment, PassesOnOnlyTheListedVariablesThenTheAgentsOwn)
{
    // Near misses are mixed in: "Path" differs in case, "LC_" is only a prefix and the LANG value
    // is not valid UTF-8. None of them is passed on, and the stale key gives way to the one passed
    // as an argument.
    std::vector<std::string> process_env = { "HOME=/home/u", "Path=/odd", "PATH=/usr/bin", "LC_ALL=C", "XDG_RUNTIME_DIR=/run/u",
        "AWS_SECRET_ACCESS_KEY=s", "NESTREL_API_KEY=stale", "NESTREL_CLIENT_SESSION=x", "LANG=\xff\xfe", "TERM=xterm", "LC_=bare" };
    // Of these extras only DB_URL gets through. The caller cannot replace the agent's key or slip
    // in the other NESTREL_ names.
    EnvList extra = { { "NESTREL_API_KEY", "evil" }, { "NESTREL_TASK_ID", "x" }, { "DB_URL", "postgres://" }, { "NESTREL_CLIENT_SESSION", "y" } };
    auto env = agent_environment(process_env, "key", "https://gw.example//", extra);
    EXPECT_EQ(names_of(env),
        (std::vector<std::string> { "HOME", "PATH", "LC_ALL", "XDG_RUNTIME_DIR", "TERM", "NESTREL_API_KEY", "NESTREL_URL",
            "NESTREL_SHELL_ACTIVE", "NESTREL_CONFIG", "NESTREL_CLIENT_SURFACE", "DB_URL" }));
    EXPECT_EQ(value_of(env, "NESTREL_API_KEY"), "key");
    // All slashes at the end of the address are removed, not just one.
    EXPECT_EQ(value_of(env, "NESTREL_URL"), "https://gw.example");
    EXPECT_EQ(value_of(env, "NESTREL_CONFIG"), "/dev/null");
    EXPECT_EQ(value_of(env, "NESTREL_CLIENT_SURFACE"), "ostley-linux");
}

TEST(AgentEnvironment, CommandLineRunsGetTheNetworkVariablesAndTheKeyOnlyWithCredentials)
{
    // The process's own PATH must lose to the one given in the call.
    std::vector<std::string> process_env = { "PATH=/own", "https_proxy=http://proxy:3128", "SSL_CERT_DIR=/certs", "HOME=/h" };
    // Without credentials neither the key nor the gateway address appears among the names.
    auto env = cli_environment(process_env, "/given", std::nullopt);
    EXPECT_EQ(names_of(env), (std::vector<std::string> { "https_proxy", "SSL_CERT_DIR", "HOME", "PATH", "NO_COLOR", "NESTREL_CONFIG", "NESTREL_CLIENT_SURFACE" }));
    EXPECT_EQ(value_of(env, "PATH"), "/given");
    auto with_key = cli_environment(process_env, "/given", GatewayAccess { "k", "https://g/" });
    EXPECT_EQ(value_of(with_key, "NESTREL_API_KEY"), "k");
    EXPECT_EQ(value_of(with_key, "NESTREL_URL"), "https://g");
}

TEST(AgentEnvironment, MergingSearchLists)
{
    // Joins two lists, dropping empty parts and repeats: "/b" occurs in both but stays once, at
    // its first place.
    EXPECT_EQ(build_command("/a:/b:", "/b:/c", ':'), "/a:/b:/c");
    // Parts are compared with case, so "A" and "a" both stay.
    EXPECT_EQ(build_command("A,a", "B", ','), "A,a,B");
    // The last value of a repeated name wins, and the name appears once.
    EXPECT_EQ(env_entries({ { "A", "1" }, { "B", "2" }, { "A", "3" } }), (std::vector<std::string> { "A=3", "B=2" }));
}

TEST(AgentEnvironment, NodeCommandRebuildsPath)
{
    // The result is dereferenced unchecked, so this test needs node to be installed where
    // node_command can find it.
    auto [node, env] = *node_command({ { "PATH", "/usr/bin:/bin" }, { "X", "1" } });
    EXPECT_TRUE(std::filesystem::exists(node));
    EXPECT_EQ(names_of(env), (std::vector<std::string> { "X", "PATH" }));
    // The given PATH must stay in front. Asking rfind for position 0 tests for a prefix, so more
    // folders may follow.
    EXPECT_EQ(value_of(env, "PATH")->rfind("/usr/bin:/bin", 0), 0u);
}

TEST(AgentBundle, FoundOnlyInTheNamedPlaces)
{
    TempFolder temp;
    // Points HOME into the temporary folder, so that an agent in the real home folder cannot
    // change the result.
    ScopedEnv home("HOME", (temp.path() / "home").string());
    ScopedEnv unset("OSTLEY_AGENT_BUNDLE", std::nullopt);
    // A script planted in the working folder's tree is never taken.
    write_text(temp.path() / "repo/scripts/nestrel-agent.mjs", "planted");
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(temp.path() / "repo");
    auto missing = agent_bundle_path(std::nullopt);
    // The working folder belongs to the whole process, so it is put back before an assertion can
    // leave the test.
    std::filesystem::current_path(cwd);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("Ostley can't find its coding agent (nestrel-agent.mjs), so tasks can't run."));

    write_text(temp.path() / "home/.nestrel/agent/nestrel-agent.mjs", "home");
    EXPECT_EQ(*agent_bundle_path(std::nullopt), temp.path() / "home/.nestrel/agent/nestrel-agent.mjs");
    write_text(temp.path() / "res/nestrel-agent.mjs", "res");
    // The folder passed in goes before the copy under HOME, which still exists here.
    EXPECT_EQ(*agent_bundle_path(temp.path() / "res"), temp.path() / "res/nestrel-agent.mjs");

    {
        ScopedEnv named("OSTLEY_AGENT_BUNDLE", (temp.path() / "res").string());
        // A folder does not count; the later places still do, silently.
        EXPECT_EQ(*agent_bundle_path(temp.path() / "res"), temp.path() / "res/nestrel-agent.mjs");
        // With the home copy gone and no folder passed in, nothing is left to find, and the
        // message then starts with the bad variable.
        std::filesystem::remove_all(temp.path() / "home/.nestrel");
        auto error = agent_bundle_path(std::nullopt).error().message;
        EXPECT_TRUE(error.starts_with(fmt::format("OSTLEY_AGENT_BUNDLE is set to {}, but there is no file there. Fix the path or unset it. Ostley can't find", (temp.path() / "res").string())))
            << error;
    }
    ScopedEnv named("OSTLEY_AGENT_BUNDLE", stand_in_agent().string());
    // A variable that names a real file goes before the folder passed in.
    EXPECT_EQ(*agent_bundle_path(temp.path() / "res"), stand_in_agent());
}

TEST(AgentProcess, CommandLineAndEnvironmentOfATaskRun)
{
    TempFolder temp;
    ScopedEnv home("HOME", temp.path().string());
    auto project = temp.path() / "proj";
    // A task copy below the project's own folder, which is why a build cache under the project is
    // expected further down.
    auto workspace = project / ".nestrel/worktrees/abc";
    std::filesystem::create_directories(workspace);
    auto launch = stand_in_launch(temp.path() / "tasks", "t1");
    // The project folder given here must lose to the task's own, while the other two extras reach
    // the agent unchanged.
    launch.extra = { { "NESTREL_PROJECT_DIR", "/elsewhere" }, { "DB_PASSWORD", "pw" }, { "VEMRA_SLOT_LEASE", "0:abc" } };
    // An exit code left by an earlier run. The launch has to remove it, or it could be taken for
    // the result of the new run.
    write_text(launch.files.exit, "1\n");
    AgentTask task { workspace.string(), project.string(), "t1", "sess-9", true, 45, "http://127.0.0.1:5173" };

    auto child = launch_agent_process(launch, task);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_FALSE(std::filesystem::exists(launch.files.exit));
    send_line(*child, R"({"text":"@stand-in env","type":"message"})");
    // Waiting for the end first makes sure that the log is complete when it is read.
    EXPECT_EQ(*child->wait(), 0);

    auto event = env_event(read_text(launch.files.log));
    ASSERT_TRUE(event.is_object()) << read_text(launch.files.log);
    auto const& argv = event.find("argv")->as_array();
    std::vector<std::string> args;
    for (auto const& a : argv)
        args.push_back(a.as_string());
    EXPECT_EQ(args, (std::vector<std::string> { "stream", "--gateway", "http://127.0.0.1:9", "--resume", "sess-9", "--attended", "--dangerously-allow-all" }));
    EXPECT_EQ(event.find("cwd")->as_string(), workspace.string());
    auto const& env = *event.find("env");
    // Tells an absent variable from an empty one.
    auto var = [&](char const* name) { return env.find(name) ? std::optional(env.find(name)->as_string()) : std::nullopt; };
    EXPECT_EQ(var("NESTREL_API_KEY"), "[REDACTED]") << "the key reaches the agent and its log never shows it";
    EXPECT_EQ(var("NESTREL_URL"), "http://127.0.0.1:9");
    EXPECT_EQ(var("NESTREL_CLIENT_SURFACE"), "ostley-linux");
    EXPECT_EQ(var("NESTREL_PROJECT_DIR"), project.string());
    EXPECT_EQ(var("NESTREL_TASK_ID"), "t1");
    EXPECT_EQ(var("VEMRA_PROOF_TASK"), "t1");
    EXPECT_EQ(var("CARGO_TARGET_DIR"), (project / ".nestrel/cache/target").string());
    EXPECT_EQ(var("VEMRA_DEV_URL"), "http://127.0.0.1:5173");
    EXPECT_EQ(var("NESTREL_NETWORK_PAUSE_S"), "45");
    EXPECT_EQ(var("DB_PASSWORD"), "pw");
    EXPECT_EQ(var("VEMRA_SLOT_LEASE"), "0:abc");
    EXPECT_FALSE(var("NESTREL_CLIENT_SESSION"));
    EXPECT_TRUE(var("PATH"));

    // A second run appends to the same log; an explicit build cache wins; a long id is no proof task.
    std::string long_id(65, 'x');
    launch.extra = { { "CARGO_TARGET_DIR", "/mine" } };
    // The fields left out fall back to their defaults, seen below as a network pause of 120. The
    // id is 65 characters long, and it still arrives in full as NESTREL_TASK_ID.
    task = AgentTask { project.string(), project.string(), long_id, std::nullopt, false };
    // env_event returns the first match, so the second run's event is searched only behind this
    // length.
    auto before = read_text(launch.files.log).size();
    auto again = launch_agent_process(launch, task);
    ASSERT_TRUE(again);
    send_line(*again, R"({"text":"@stand-in env","type":"message"})");
    EXPECT_EQ(*again->wait(), 0);
    auto log = read_text(launch.files.log);
    EXPECT_GT(log.size(), before);
    auto second = env_event(log.substr(before));
    ASSERT_TRUE(second.is_object());
    auto const& env2 = *second.find("env");
    EXPECT_EQ(env2.find("CARGO_TARGET_DIR")->as_string(), "/mine");
    EXPECT_EQ(env2.find("NESTREL_TASK_ID")->as_string(), long_id);
    EXPECT_FALSE(env2.find("VEMRA_PROOF_TASK"));
    EXPECT_EQ(env2.find("NESTREL_NETWORK_PAUSE_S")->as_string(), "120");
    // Without a session to resume and without the attended flag, four of the seven arguments
    // remain.
    EXPECT_EQ(second.find("argv")->as_array().size(), 4u);
}

TEST(AgentProcess, WorkspaceThatIsTheTaskCopiesFolderGetsNoSharedCache)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.path() / ".nestrel/worktrees/abc");
    std::filesystem::create_directories(temp.path() / ".nestrel/flows/f");
    // The folder that holds the task copies is not itself a task folder; only what lies below it
    // is.
    EXPECT_FALSE(inside_task_folders(temp.path().string(), (temp.path() / ".nestrel/worktrees").string()));
    EXPECT_TRUE(inside_task_folders(temp.path().string(), (temp.path() / ".nestrel/worktrees/abc").string()));
    EXPECT_TRUE(inside_task_folders(temp.path().string(), (temp.path() / ".nestrel/flows/f").string()));
    EXPECT_FALSE(inside_task_folders(temp.path().string(), temp.path().string()));
    // A path that does not exist counts as outside and is no error.
    EXPECT_FALSE(inside_task_folders(temp.path().string(), "/no/such"));
}

TEST(AgentProcess, StdinCarriesApprovalsAndAnswers)
{
    TempFolder temp;
    auto launch = stand_in_launch(temp.path(), "perm");
    auto child = launch_agent_process(launch, AgentTask { temp.path().string(), "", "perm" });
    ASSERT_TRUE(child) << child.error().message;
    send_line(*child, R"({"text":"@stand-in permission","type":"message"})");
    // The answer is sent only after the question is in the log, so that the agent is already
    // waiting for it.
    ASSERT_TRUE(wait_for_text(launch.files.log, R"("type":"permission")"));
    send_line(*child, R"({"answer":"allow","type":"approve"})");
    EXPECT_EQ(*child->wait(), 0);
    // The answer comes back in the agent's own output, which proves that it arrived through stdin.
    EXPECT_NE(read_text(launch.files.log).find(R"("tail":"answer allow")"), std::string::npos);

    auto ask = launch_agent_process(launch, AgentTask { temp.path().string(), "", "perm" });
    ASSERT_TRUE(ask);
    send_line(*ask, R"({"text":"@stand-in decision","type":"message"})");
    ASSERT_TRUE(wait_for_text(launch.files.log, R"("type":"decision_required")"));
    send_line(*ask, R"({"choice":[1],"id":"d1","type":"answer"})");
    ASSERT_TRUE(wait_for_text(launch.files.log, R"({"type":"decision_made","id":"d1","choice":[1]})"));
    // Ends the agent's input, after which it is expected to exit normally.
    ask->close_stdin();
    EXPECT_EQ(*ask->wait(), 0);
}

TEST(AgentProcess, ExitCodesCrashesAndHangs)
{
    // Needed for the last check of this test: by default a write to a pipe without a reader would
    // kill the test program with SIGPIPE.
    platform::ignore_sigpipe();
    TempFolder temp;
    auto launch = stand_in_launch(temp.path(), "x");
    // Each scenario with the exit code it must end in. The code has to come through wait
    // unchanged, also when it is not 0.
    for (auto [scenario, code] : std::vector<std::pair<std::string, int>> { { "crash 7", 7 }, { "pause idle", 75 }, { "lines 3", 0 } }) {
        auto child = launch_agent_process(launch, AgentTask { temp.path().string() });
        ASSERT_TRUE(child);
        send_line(*child, fmt::format(R"({{"text":"@stand-in {}","type":"message"}})", scenario));
        EXPECT_EQ(*child->wait(), code) << scenario;
    }
    EXPECT_NE(read_text(launch.files.log).find(R"({"type":"paused","cause":"idle"})"), std::string::npos);

    auto hung = launch_agent_process(launch, AgentTask { temp.path().string() });
    ASSERT_TRUE(hung);
    send_line(*hung, R"({"text":"@stand-in hang","type":"message"})");
    // Makes sure the agent has begun its work before it is killed.
    ASSERT_TRUE(wait_for_text(launch.files.log, R"("type":"message_started")"));
    // The start time goes along with the pid because a pid alone may be given to another process
    // later.
    kill_process_tree(static_cast<std::uint32_t>(hung->pid()), hung->id().start_time);
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(*hung->wait(), 128 + SIGKILL);
    // The agent is gone: writing to its input is an error, not the end of this program.
    EXPECT_FALSE(hung->write_stdin("{\"type\":\"continue\"}\n"));
}

TEST(AgentProcess, StartFailures)
{
    TempFolder temp;
    auto launch = stand_in_launch(temp.path(), "f");
    // A workspace that does not exist has to make the launch itself fail, with no child returned.
    auto missing_folder = launch_agent_process(launch, AgentTask { (temp.path() / "no-such").string() });
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().message.starts_with("spawn failed: ")) << missing_folder.error().message;

    write_text(temp.path() / "blocker", "a file where the log folder should be");
    // The parent of the log path is a plain file, so the log cannot be created there. The
    // workspace is valid this time, which leaves the log as the cause.
    launch.files = task_file_paths(temp.path() / "blocker", "f");
    auto no_log = launch_agent_process(launch, AgentTask { temp.path().string() });
    ASSERT_FALSE(no_log);
    EXPECT_TRUE(no_log.error().message.starts_with("spawn failed: "));
}
