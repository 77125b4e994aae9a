#include "install_fixture.h"
#include "platform/read_file.h"
#include "tools/streamed_run.h"
#include "tools/tool_command.h"
#include "tools/toolchain_fix.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <thread>

using namespace ostley;
using namespace ostley::tools;
using namespace ostley::tools::testing;

namespace {

struct Lines {
    std::vector<std::string> lines;
    LineSink sink()
    {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

}

TEST_F(InstallMachine, StreamedLinesArriveWhileTheCommandRuns)
{
    // Each line is answered before the command writes its next one: had the lines waited for the
    // end, the command would give up waiting and say so.
    program("talk", R"(
wait_for() { i=0; while [ ! -e "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; [ -e "$1" ]; }
echo one
wait_for "$HOME/one" || { echo "one not seen"; exit 3; }
echo two >&2
wait_for "$HOME/two" || { echo "two not seen"; exit 3; }
echo three)");
    std::vector<std::string> lines;
    auto code = run_streamed({ "talk" }, home, programs + ":" + system_bin, [&](std::string_view line) {
        lines.emplace_back(line);
        if (line == "one" || line == "two")
            std::ofstream(home + "/" + std::string(line)) << "";
    });
    ASSERT_TRUE(code) << code.error().message;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(lines, (std::vector<std::string> { "$ talk", "one", "two", "three" }));
}

TEST_F(InstallMachine, StreamedRunReadsEverythingToTheEnd)
{
    auto path = programs + ":" + system_bin;
    Lines big;
    // A flood on both streams, a line longer than the piece size, then the exit code.
    program("flood",
        "i=0; while [ $i -lt 2000 ]; do echo \"out line $i\"; echo \"err line $i\" >&2; i=$((i+1)); done; "
        "head -c 150000 /dev/zero | tr '\\0' x; echo; exit 5");
    std::filesystem::create_symlink("/usr/bin/head", system_bin + "/head");
    std::filesystem::create_symlink("/usr/bin/tr", system_bin + "/tr");
    EXPECT_EQ(run_streamed({ "flood" }, home, path, big.sink()).value(), 5);
    ASSERT_EQ(big.lines.size(), 1u + 4000u + 3u);
    EXPECT_EQ(std::ranges::count(big.lines, "out line 1999"), 1);
    EXPECT_EQ(std::ranges::count(big.lines, "err line 1999"), 1);
    EXPECT_EQ(std::ranges::count(big.lines, std::string(streamed_line_limit, 'x')), 2);
    EXPECT_EQ(std::ranges::count(big.lines, std::string(150000 - 2 * streamed_line_limit, 'x')), 1);

    // Something the command leaves behind with its output pipe gets a short while, then the run ends.
    Lines left;
    program("leave", "sleep 30 & echo started");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_streamed({ "leave" }, home, path, left.sink()).value(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(left.lines, (std::vector<std::string> { "$ leave", "started" }));

    // Death by a signal is 128 + n; a program that is not there cannot be started.
    Lines killed;
    program("die", "kill -TERM $$");
    EXPECT_EQ(run_streamed({ "die" }, home, path, killed.sink()).value(), 128 + SIGTERM);
    Lines missing;
    EXPECT_EQ(run_streamed({ "no-such-tool", "--flag" }, home, path, missing.sink()).error().message,
        "could not start no-such-tool: No such file or directory (os error 2)");
    EXPECT_EQ(missing.lines, (std::vector<std::string> { "$ no-such-tool --flag" }));

    // The "$ " line goes first even when the words cannot be resolved.
    Lines unresolved;
    program("python3", "exit 1");
    auto refused
        = run_streamed({ "python3", "-m", "pip", "install", "--user", "semgrep" }, home, path, unresolved.sink());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("Python 3"), std::string::npos) << refused.error().message;
    EXPECT_EQ(unresolved.lines, (std::vector<std::string> { "$ python3 -m pip install --user semgrep" }));
}

TEST_F(InstallMachine, ToolchainFixesRunTheCheckedCommands)
{
    auto project = root.folder("shop");
    std::ofstream(project + "/Gemfile") << "source 'https://rubygems.org'\n";
    program("git", "echo 'git version 2.39.2'");
    program("ruby", "echo 'ruby 3.1.2p20 (2022-04-12 revision 4491bb740a) [x86_64-linux-gnu]'");
    // gem stands in for rubygems.org, which the tests cannot reach.
    program("gem",
        "echo \"Fetching $3-2.5.0.gem\"; printf 'Successfully installed %s-2.5.0\\r\\n' \"$3\"; "
        "echo '1 gem installed' >&2; exit ${STAND_IN_GEM_EXIT:-0}");
    distribution_offers({});
    auto args = [&](std::string_view tool) { return fmt::format(R"({{"cwd":"{}","tool":"{}"}})", project, tool); };

    EXPECT_EQ(call("run_toolchain_fix", args("bundle")).value(), "0");
    auto events = take_events();
    std::vector<std::string> payloads;
    for (auto const& [event, payload] : events) {
        EXPECT_EQ(event, "toolchain-fix-output");
        payloads.push_back(payload);
    }
    ASSERT_EQ(payloads.size(), 4u);
    EXPECT_EQ(payloads[0], R"({"tool":"bundle","line":"$ gem install --user-install bundler"})");
    EXPECT_EQ(payloads[1], R"({"tool":"bundle","line":"Fetching bundler-2.5.0.gem"})");
    EXPECT_NE(std::ranges::find(payloads, R"({"tool":"bundle","line":"Successfully installed bundler-2.5.0"})"),
        payloads.end());

    // The first code other than 0 is the answer.
    ScopedEnv failing("STAND_IN_GEM_EXIT", "3");
    EXPECT_EQ(call("run_toolchain_fix", args("bundle")).value(), "3");
    take_events();

    // Ready, blocked or not needed: nothing runs and nothing is said.
    EXPECT_EQ(call("run_toolchain_fix", args("git")).value(), "0");
    EXPECT_EQ(call("run_toolchain_fix", args("gh")).error().message, "not a tool this project needs");
    EXPECT_EQ(call("run_toolchain_fix", args("node")).error().message, "not a tool this project needs");
    std::ofstream(project + "/requirements.txt") << "flask\n";
    EXPECT_EQ(call("run_toolchain_fix", args("pip3")).value(), "0");
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(call("run_toolchain_fix", fmt::format(R"({{"cwd":"{}/nope","tool":"git"}})", project)).error().message,
        fmt::format("not a directory: {}/nope", project));

    // A fix whose program is not there: the "$ " line, then the start error.
    std::filesystem::remove(programs + "/gem");
    EXPECT_EQ(call("run_toolchain_fix", args("bundle")).error().message,
        "could not start gem: No such file or directory (os error 2)");
    EXPECT_EQ(take_events().size(), 1u);
}

TEST_F(InstallMachine, InstallingOneManagedTool)
{
    Lines lines;
    EXPECT_EQ(install_managed_tool("pnpm", lines.sink()).error().message, "not a managed tool");
    // gh only comes from the distribution: its words are the refusal, with the package named only
    // where the distribution has it.
    distribution_offers({});
    EXPECT_EQ(install_managed_tool("gh", lines.sink()).error().message,
        "Install gh with your distribution's package manager, then check again.");
    distribution_offers({ "gh" });
    EXPECT_EQ(install_managed_tool("gh", lines.sink()).error().message,
        "Install gh with your distribution's package manager (sudo apt install gh), then check again.");
    program("gh", "echo 'gh version 2.23.0 (2023-03-07)'");
    EXPECT_EQ(install_managed_tool("gh", lines.sink()).value(), 0);
    EXPECT_TRUE(lines.lines.empty());

    program("bundle", "exit 1");
    program("gem", "echo installed");
    EXPECT_EQ(install_managed_tool("bundle", lines.sink()).value(), 0);
    EXPECT_EQ(lines.lines, (std::vector<std::string> { "$ gem install --user-install bundler", "installed" }));
}

TEST_F(InstallMachine, AVersionProbeThatHangsAnswersNothing)
{
    // The probe and what it started are ended at the limit.
    program("stuck", "sleep 60 & echo $! > \"$HOME/sleeper\"; wait");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        run_managed_tool(programs + ":" + system_bin, { "stuck", "--version" }, std::chrono::seconds(1)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    int sleeper = 0;
    std::ifstream(home + "/sleeper") >> sleeper;
    ASSERT_GT(sleeper, 0);
    // Gone, or a zombie waiting for its new parent to reap it.
    auto gone = [&] {
        // A sleeper reaped while its file is read fails the read (ESRCH): it is gone.
        std::istringstream stat(
            ostley::platform::read_whole_file("/proc/" + std::to_string(sleeper) + "/stat").value_or(""));
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    for (int tries = 0; tries < 50 && !gone(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(gone());
}
