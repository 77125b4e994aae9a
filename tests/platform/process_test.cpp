/*
 * Runs small programs, mostly /bin/sh scripts, to pin down how spawn and run_capture set up a
 * child and report its end. Tests that need only the output and exit code go through shell() and
 * run(); those that write to stdin step by step or look at a running child hold the Child from
 * spawn. SIGPIPE is ignored before any test starts, so a child that inherited that setting would
 * be noticed.
 */
#include "platform/process.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostley::platform;

namespace {

// The program ignores SIGPIPE; so do these tests, so that children are seen to start clean.
[[maybe_unused]] bool const sigpipe_ignored = (ignore_sigpipe(), true);

// The fixed PATH keeps the scripts independent of the environment the tests are started in.
SpawnSpec shell(std::string script)
{
    SpawnSpec spec;
    spec.program = "/bin/sh";
    spec.args = { "-c", std::move(script) };
    spec.env = { "PATH=/usr/bin:/bin" };
    return spec;
}

// A failed run is reported here and gives an empty Captured, so the caller can compare fields
// without checking first.
Captured run(SpawnSpec spec, std::string_view input = {})
{
    auto captured = run_capture(std::move(spec), input);
    EXPECT_TRUE(captured.has_value()) << captured.error().message;
    return captured.value_or(Captured {});
}

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_script(std::filesystem::path const& path, std::string const& body)
{
    // The temporary stream closes at the end of this statement. A script still open for writing
    // could not be executed (ETXTBSY).
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}

TEST(Process, ExitCodesAndSignals)
{
    struct Case {
        char const* script;
        int code;
    };
    // In the kill scripts $$ is the shell's own id, so the shell itself dies of the signal: TERM
    // is 15 and gives 143, KILL is 9 and gives 137.
    Case const cases[] = {
        { "exit 0", 0 },
        { "exit 3", 3 },
        { "exit 255", 255 },
        { "kill -TERM $$", 128 + SIGTERM },
        { "kill -KILL $$", 128 + SIGKILL },
        // SIGPIPE is ignored here but must be at its default in the child.
        { "kill -PIPE $$", 128 + SIGPIPE },
    };
    for (auto const& c : cases)
        EXPECT_EQ(run(shell(c.script)).exit_code, c.code) << c.script;
}

TEST(Process, ChildSeesExactlyTheGivenEnvironment)
{
    SpawnSpec spec;
    spec.program = "/usr/bin/env";
    spec.env = { "ONLY_THIS=1", "PATH=/nowhere" };
    // env is started directly because a shell could add variables of its own, such as PWD, to the
    // list.
    EXPECT_EQ(run(spec).out, "ONLY_THIS=1\nPATH=/nowhere\n");

    spec.env = {};
    EXPECT_EQ(run(spec).out, "");
}

TEST(Process, BareProgramIsLookedUpOnTheChildsPath)
{
    TempFolder folder;
    auto tools = folder.path() / "tools";
    std::filesystem::create_directory(tools);
    write_script(tools / "ostley-probe-tool", "echo from child path");

    SpawnSpec spec;
    spec.program = "ostley-probe-tool";
    // The search has to go on past a folder that does not exist and an empty entry before it
    // reaches tools.
    spec.env = { "PATH=/nonexistent::" + tools.string() };
    EXPECT_EQ(run(spec).out, "from child path\n");

    // A relative PATH entry counts from the child's working folder.
    spec.env = { "PATH=tools" };
    spec.cwd = folder.path().string();
    EXPECT_EQ(run(spec).out, "from child path\n");

    // Our own PATH has sh; the child's does not.
    spec.program = "sh";
    spec.env = { "PATH=" + tools.string() };
    auto missing = run_capture(spec);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "sh was not found on PATH");

    // With no PATH in the child's environment the bare name must fail too, and not fall back on
    // ours.
    spec.env = {};
    ASSERT_FALSE(run_capture(spec));
}

TEST(Process, StartFailuresAreErrors)
{
    TempFolder folder;
    std::ofstream(folder.path() / "plain") << "not a program\n";

    SpawnSpec spec;
    spec.program = "/nonexistent/program";
    auto missing = spawn(spec);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "could not start /nonexistent/program: No such file or directory (os error 2)");

    // The file has neither execute permission nor a #! line.
    spec.program = (folder.path() / "plain").string();
    EXPECT_FALSE(spawn(spec));

    spec = shell("exit 0");
    // Asks for a descriptor without setting stdout_fd, which must fail at spawn.
    spec.stdout_mode = Stdio::Fd;
    EXPECT_FALSE(spawn(spec));

    spec = shell("exit 0");
    spec.cwd = (folder.path() / "no-such-folder").string();
    EXPECT_FALSE(spawn(spec));
}

TEST(Process, RunsInTheGivenFolder)
{
    TempFolder folder;
    auto spec = shell("pwd -P");
    spec.cwd = folder.path().string();
    EXPECT_EQ(run(spec).out, folder.path().string() + "\n");
}

TEST(Process, StdinIsNullUnlessPiped)
{
    // cat ends at once because its stdin is empty; had it inherited ours, it could wait for input
    // for ever.
    EXPECT_EQ(run(shell("cat")).out, "");
    EXPECT_EQ(run(shell("cat"), "hello\nworld").out, "hello\nworld");
}

TEST(Process, WritesStdinAndAppendsToAGivenDescriptor)
{
    TempFolder folder;
    auto log = folder.path() / "task.log";
    std::ofstream(log) << "earlier\n";
    // O_APPEND puts the child's output after the line already in the log; without it, writing
    // would begin at offset 0 and overwrite that line.
    Fd log_fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(log_fd);

    auto spec = shell("cat; echo to-stderr >&2");
    spec.stdin_mode = Stdio::Pipe;
    spec.stdout_mode = Stdio::Fd;
    spec.stdout_fd = log_fd.get();
    spec.merge_stderr_into_stdout = true;
    auto child = spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    // Stdout goes to the given descriptor and stderr follows it, so there is no pipe for the
    // parent to read.
    EXPECT_FALSE(child->stdout_pipe());
    EXPECT_FALSE(child->stderr_pipe());
    ASSERT_TRUE(child->write_stdin("line one\n"));
    ASSERT_TRUE(child->write_stdin("line two\n"));
    // cat reads until end of file, so the wait below would never return while this end stayed
    // open.
    child->close_stdin();
    EXPECT_EQ(child->wait(), 0);
    // A child can be reaped only once, so the second call has to answer from the remembered exit
    // code.
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(read_file(log), "earlier\nline one\nline two\nto-stderr\n");

    EXPECT_FALSE(child->write_stdin("too late"));
}

TEST(Process, MergedStderrFollowsStdout)
{
    auto spec = shell("echo a; echo b >&2; echo c");
    // Both streams share one pipe, which keeps the order of writing; two separate pipes could not
    // show that b came between a and c.
    spec.merge_stderr_into_stdout = true;
    auto captured = run(spec);
    EXPECT_EQ(captured.out, "a\nb\nc\n");
    EXPECT_EQ(captured.err, "");
}

TEST(Process, StartsInANewProcessGroupUnlessAskedNotTo)
{
    auto spec = shell("sleep 100");
    spec.stdout_mode = Stdio::Null;
    spec.stderr_mode = Stdio::Null;
    for (bool new_group : { true, false }) {
        spec.new_process_group = new_group;
        auto child = spawn(spec);
        ASSERT_TRUE(child) << child.error().message;
        // Checked straight after spawn returns, so the child's group must already be settled by
        // then.
        if (new_group)
            EXPECT_EQ(::getpgid(child->pid()), child->pid());
        else
            EXPECT_EQ(::getpgid(child->pid()), ::getpgrp());
        ::kill(child->pid(), SIGKILL);
        EXPECT_EQ(child->wait(), 128 + SIGKILL);
    }
}

TEST(Process, TryWaitTellsRunningFromEnded)
{
    // The script blocks in read until a line arrives, so the first try_wait cannot find it ended,
    // however slow the machine is.
    auto spec = shell("read line; exit 7");
    spec.stdin_mode = Stdio::Pipe;
    auto child = spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    auto running = child->try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    ASSERT_TRUE(child->write_stdin("go\n"));
    EXPECT_EQ(child->wait(), 7);
    // After wait has collected the child, try_wait still gives its code and not an error.
    EXPECT_EQ(child->try_wait().value(), std::optional<int>(7));
}

TEST(Process, CurrentEnvironmentListsOurVariables)
{
    ::setenv("OSTLEY_PLATFORM_TEST_VALUE", "a=b", 1);
    auto env = current_environment();
    // The value itself holds an equals sign, so the entry must come through whole and not be cut
    // at the second one.
    EXPECT_NE(std::find(env.begin(), env.end(), "OSTLEY_PLATFORM_TEST_VALUE=a=b"), env.end());
    ::unsetenv("OSTLEY_PLATFORM_TEST_VALUE");
}
