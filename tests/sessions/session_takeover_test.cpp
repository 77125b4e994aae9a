#include "sessions/session_takeover.h"

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "platform/process.h"
#include "sessions/session_home.h"
#include "sessions/session_store.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ostley;
using namespace ostley::sessions;
using namespace std::chrono_literals;

namespace {

std::string lock_text(std::string const& host, json::Value pid, std::optional<std::string> start = std::nullopt)
{
    json::Object members { { "host", host }, { "pid", std::move(pid) } };
    if (start)
        members.push_back({ "start", *start });
    return json::write_compact(json::Value(std::move(members)));
}

// A process table of one's own: which pids run with which command line, and the stop requests.
class FakeProcesses final : public ProcessControl {
public:
    std::map<int, std::string> running;
    std::vector<std::pair<int, bool>> kills;
    std::function<void(int, bool)> on_kill;
    int reads { 0 };

    std::optional<platform::ProcessId> is_alive(int pid, std::string_view start) override
    {
        ++reads;
        if (!start.empty() || !running.contains(pid))
            return std::nullopt;
        return platform::ProcessId { pid, 1 };
    }
    std::string command_line(platform::ProcessId const& process) override
    {
        auto it = running.find(process.pid);
        return it == running.end() ? std::string() : it->second;
    }
    void kill_tree(platform::ProcessId const& process, bool force) override
    {
        kills.emplace_back(process.pid, force);
        if (on_kill)
            on_kill(process.pid, force);
    }
};

std::string outcome(Result<void> const& result) { return result ? "ok" : result.error().message; }

}

TEST(SessionTakeOver, DecidesByTheLockAndTheHoldersCommandLine)
{
    SessionHome home;
    auto lock = home.home() / "s.lock";
    struct Case {
        char const* what;
        std::optional<std::string> lock;
        std::string command_line;
        std::string result;
        std::vector<std::pair<int, bool>> kills;
    };
    std::string const agent = "node /opt/app/nestrel-agent.mjs stream";
    Case const cases[] = {
        { "no lock", std::nullopt, agent, "ok", {} },
        { "not json", "{", agent, "ok", {} },
        { "no host", R"({"pid":42})", agent, "ok", {} },
        { "another computer", lock_text("far-away", 42), agent, "this session is open on another computer. Close it there first.", {} },
        { "pid 0", lock_text("here", 0), agent, "ok", {} },
        { "pid -1", lock_text("here", -1), agent, "ok", {} },
        { "pid with a fraction", lock_text("here", 42.5), agent, "ok", {} },
        { "holder not running", lock_text("here", 43), agent, "ok", {} },
        { "start recorded but not matching", lock_text("here", 42, "999"), agent, "ok", {} },
        { "another program", lock_text("here", 42), "/usr/bin/vim notes.txt", "another program holds this session. Close it, then try again.", {} },
        { "script before node", lock_text("here", 42), "nestrel-agent.mjs --with node", "another program holds this session. Close it, then try again.", {} },
        { "no node at all", lock_text("here", 42), "deno nestrel-agent.mjs", "another program holds this session. Close it, then try again.", {} },
        { "the agent in capitals", lock_text("here", 42), "C:\\NODE.EXE C:\\App\\NESTREL-AGENT.MJS", "ok", { { 42, false } } },
    };
    for (auto const& c : cases) {
        std::filesystem::remove(lock);
        if (c.lock)
            SessionHome::write(lock, *c.lock);
        FakeProcesses processes;
        processes.running[42] = c.command_line;
        // A holder that goes at the first request.
        processes.on_kill = [&](int pid, bool) { processes.running.erase(pid); };
        EXPECT_EQ(outcome(take_over_session(lock, "here", processes, 300ms)), c.result) << c.what;
        EXPECT_EQ(processes.kills, c.kills) << c.what;
    }
}

TEST(SessionTakeOver, ForcesAHolderThatIgnoresTheRequestAndGivesUpOnOneThatStays)
{
    SessionHome home;
    auto lock = home.home() / "s.lock";
    SessionHome::write(lock, lock_text("here", 42));
    FakeProcesses processes;
    processes.running[42] = "node nestrel-agent.mjs";
    processes.on_kill = [&](int pid, bool force) {
        if (force)
            processes.running.erase(pid);
    };
    EXPECT_EQ(outcome(take_over_session(lock, "here", processes, 300ms)), "ok");
    EXPECT_EQ(processes.kills, (std::vector<std::pair<int, bool>> { { 42, false }, { 42, true } }));

    FakeProcesses stays;
    stays.running[42] = "node nestrel-agent.mjs";
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(take_over_session(lock, "here", stays, 300ms)), "the other run did not stop. Try again in a moment.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
    EXPECT_EQ(stays.kills, (std::vector<std::pair<int, bool>> { { 42, false }, { 42, true } }));

    // A lock handed to another computer meanwhile ends the wait at the next read.
    FakeProcesses moved;
    moved.running[42] = "node nestrel-agent.mjs";
    moved.on_kill = [&](int, bool) { SessionHome::write(lock, lock_text("elsewhere", 42)); };
    EXPECT_EQ(outcome(take_over_session(lock, "here", moved, 5s)), "ok");
    EXPECT_EQ(moved.kills.size(), 1u);
}

// Real holders: the stand-in agent started under the agent script's name, holding an own session.
class TakeOverRun : public ::testing::Test {
protected:
    TakeOverRun()
    {
        std::filesystem::create_symlink(std::filesystem::path(OSTLEY_TESTS_DIR) / "support/stand_in_agent.mjs", home.home() / "nestrel-agent.mjs");
    }

    platform::Child start_holder(std::string const& id, std::vector<std::string> extra_env = {})
    {
        platform::SpawnSpec spec;
        spec.program = "node";
        spec.args = { (home.home() / "nestrel-agent.mjs").string(), "stream", "--attended", "--gateway", "http://127.0.0.1:9", "--resume", id };
        spec.env = { "HOME=" + home.home().string(), "NESTREL_API_KEY=test-key", std::string("PATH=") + std::getenv("PATH") };
        spec.env.insert(spec.env.end(), extra_env.begin(), extra_env.end());
        spec.cwd = home.home().string();
        spec.stdin_mode = platform::Stdio::Pipe;
        spec.stdout_mode = platform::Stdio::Null;
        spec.stderr_mode = platform::Stdio::Null;
        auto child = platform::spawn(spec);
        EXPECT_TRUE(child) << (child ? "" : child.error().message);
        auto lock = home.sessions() / (id + ".lock");
        for (int i = 0; i < 200 && !std::filesystem::exists(lock); ++i)
            std::this_thread::sleep_for(25ms);
        EXPECT_TRUE(std::filesystem::exists(lock));
        return std::move(*child);
    }

    SessionHome home;
};

TEST_F(TakeOverRun, AskedToStopTheAgentLeavesAndReleasesItsLock)
{
    auto holder = start_holder("held");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(take_over_by_id("held")), "ok");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s); // no forced stop was needed
    EXPECT_EQ(*holder.wait(), 143);
    EXPECT_FALSE(std::filesystem::exists(home.sessions() / "held.lock"));
    // Its session stays, readable.
    EXPECT_TRUE(std::filesystem::exists(home.sessions() / "held.json"));
}

TEST_F(TakeOverRun, AnAgentThatIgnoresTheRequestIsForced)
{
    auto holder = start_holder("stubborn", { "STAND_IN_ON_TERM=ignore" });
    EXPECT_EQ(outcome(take_over_by_id("stubborn")), "ok");
    EXPECT_EQ(*holder.wait(), 128 + 9);
}

TEST_F(TakeOverRun, AReusedPidIsNeverSignalled)
{
    // A live process that is not the one the lock recorded: its start time differs.
    auto holder = start_holder("reused");
    auto start = platform::process_start_time(holder.pid());
    ASSERT_TRUE(start);
    SessionHome::write(home.sessions() / "reused.lock", lock_text(host_name(), holder.pid(), std::to_string(*start + 1)));
    EXPECT_EQ(outcome(take_over_by_id("reused")), "ok");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(*holder.try_wait(), std::nullopt);

    // The same process with its own start time is the holder, and goes.
    SessionHome::write(home.sessions() / "reused.lock", lock_text(host_name(), holder.pid(), std::to_string(*start)));
    EXPECT_EQ(outcome(take_over_by_id("reused")), "ok");
    EXPECT_EQ(*holder.wait(), 143);
}

TEST_F(TakeOverRun, AnotherProgramIsLeftRunning)
{
    platform::SpawnSpec spec;
    spec.program = "sleep";
    spec.args = { "30" };
    spec.env = { std::string("PATH=") + std::getenv("PATH") };
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto sleeper = platform::spawn(spec);
    ASSERT_TRUE(sleeper);
    struct Ender {
        platform::Child& child;
        ~Ender()
        {
            child.kill_tree();
            (void)child.wait();
        }
    } ender { *sleeper };
    // The start returns while the exec is still being finished: until then the child shows no
    // arguments, which reads as a process that has ended, and under a loaded machine that can last
    // longer than a moment. The lock is written only once the sleeper shows its own.
    auto shown = [&] { return platform::process_command_line(sleeper->id()) == "sleep 30"; };
    for (int i = 0; i < 1000 && !shown(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(shown());
    SessionHome::write(home.sessions() / "other.lock", lock_text(host_name(), sleeper->pid()));
    EXPECT_EQ(outcome(take_over_by_id("other")), "another program holds this session. Close it, then try again.");
    EXPECT_EQ(*sleeper->try_wait(), std::nullopt);
}

TEST_F(TakeOverRun, TheCommandChecksTheIdFirst)
{
    AppShell shell;
    for (auto const* args : { R"({"id":"a.b"})", R"({"id":""})" })
        EXPECT_EQ(commands::run_now(shell, "session_take_over", args), std::unexpected(std::string("not a session id"))) << args;
    EXPECT_EQ(commands::run_now(shell, "session_take_over", R"({"id":")" + std::string(129, 'x') + R"("})"), std::unexpected(std::string("not a session id")));
    EXPECT_EQ(commands::run_now(shell, "session_take_over", R"({"id":"free"})"), "null");
    EXPECT_FALSE(commands::run_now(shell, "session_take_over", R"({"id":5})"));
}
