#include "platform/process.h"
#include "platform/read_file.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace ostley::platform;
using namespace std::chrono_literals;

namespace {

SpawnSpec shell(std::string script)
{
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = { "-c", std::move(script) };
    spec.env = { "PATH=/usr/bin:/bin" };
    return spec;
}

bool is_running(int pid)
{
    // A process reaped while its file is read fails the read (ESRCH): it has ended.
    std::string text = read_whole_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    auto close = text.rfind(')');
    // A zombie ('Z') or dead ('X') process has ended; the container's init may not reap it at once.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool ends_within(int pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (is_running(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<int> pids_in(std::string const& text)
{
    std::vector<int> pids;
    std::istringstream lines(text);
    for (int pid; lines >> pid;)
        pids.push_back(pid);
    return pids;
}

}

TEST(RunCapture, DrainsLargeStdoutAndStderrTogether)
{
    // Whichever stream is read first, a reader that waits for its end would leave the child
    // blocked on the other one.
    auto spec = shell("head -c 1000000 /dev/zero | tr '\\0' o; head -c 1000000 /dev/zero | tr '\\0' e >&2; "
                      "head -c 300000 /dev/zero | tr '\\0' O; exit 4");
    auto captured = run_capture(spec);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->exit_code, 4);
    EXPECT_EQ(captured->out, std::string(1000000, 'o') + std::string(300000, 'O'));
    EXPECT_EQ(captured->err, std::string(1000000, 'e'));
    EXPECT_FALSE(captured->timed_out);
}

TEST(RunCapture, FeedsLargeStdinWhileDraining)
{
    std::string input;
    for (int i = 0; input.size() < 2000000; ++i)
        input += std::to_string(i) + "\n";
    auto captured = run_capture(shell("cat; cat /dev/null >&2"), input);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->exit_code, 0);
    EXPECT_EQ(captured->out, input);
}

TEST(RunCapture, ChildThatStopsReadingStdinStillFinishes)
{
    auto captured = run_capture(shell("head -c 5; echo; echo done"), std::string(3000000, 'x'));
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->exit_code, 0);
    EXPECT_EQ(captured->out, "xxxxx\ndone\n");
}

TEST(RunCapture, InvalidUtf8IsDrainedWhole)
{
    // 3 * 2^16 times the bytes FF FE 80 C3 (no valid UTF-8 among them), then a marker.
    auto spec = shell("s=$(printf '\\377\\376\\200\\303'); i=0; while [ $i -lt 16 ]; do s=\"$s$s\"; i=$((i+1)); done; "
                      "printf '%s' \"$s\" \"$s\" \"$s\"; printf '\\377end'; printf '\\377' >&2");
    auto captured = run_capture(spec);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_EQ(captured->exit_code, 0);
    std::string expected;
    for (int i = 0; i < 3 * 65536; ++i)
        expected += "\xff\xfe\x80\xc3";
    expected += "\xff"
                "end";
    EXPECT_EQ(captured->out.size(), expected.size());
    EXPECT_TRUE(captured->out == expected);
    EXPECT_EQ(captured->err, "\xff");
}

TEST(RunCapture, TimeoutKillsTheWholeTree)
{
    // The background sleep stays in the group; the setsid one leaves it and is found through /proc.
    // Both keep the output pipe open, so only killing them ends the capture.
    auto spec = shell("sleep 100 & echo $!; setsid sleep 100 & echo $!; sleep 100");
    auto started = std::chrono::steady_clock::now();
    auto captured = run_capture(spec, {}, 500ms);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_TRUE(captured->timed_out);
    EXPECT_EQ(captured->exit_code, 128 + SIGKILL);
    EXPECT_LT(took, 5s);
    auto grandchildren = pids_in(captured->out);
    ASSERT_EQ(grandchildren.size(), 2u) << captured->out;
    for (int pid : grandchildren)
        EXPECT_TRUE(ends_within(pid, 2s)) << pid;
}

TEST(RunCapture, FinishingBeforeTheTimeoutIsNotATimeout)
{
    auto captured = run_capture(shell("echo quick"), {}, 10s);
    ASSERT_TRUE(captured) << captured.error().message;
    EXPECT_FALSE(captured->timed_out);
    EXPECT_EQ(captured->out, "quick\n");
}
