#include "agent_fixture.h"
#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "orchestration/gates.h"
#include "orchestration/quality.h"
#include "orchestration/test_detection.h"
#include "orchestration/unit_tests.h"
#include "orchestration/validation.h"
#include "tools/tool_command.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

using namespace ostley;
using namespace ostley::orchestration;
namespace fs = std::filesystem;

namespace {

// Passes the text to sh as a single argument, so redirections, traps and background jobs work in
// it. The default limit of 30 seconds makes a script that hangs by mistake fail its own test
// instead of holding up the whole suite.
Result<RunOutput> run_sh(
    fs::path const& folder, std::string const& text, std::chrono::nanoseconds limit = std::chrono::seconds(30))
{
    return run_worktree_validation(folder.string(), { "sh", "-c", text }, RunOptions { tools::tool_path_env(), limit });
}

// True only when the pid no longer exists at all: signal 0 just probes, and a process that has
// ended but has not been reaped still answers it. The processes asked about here are not all
// children of the test, so their end can only be polled for.
bool process_gone(int pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gives the command's JSON, or "error: " and the message, so that each outcome can be compared as
// one string.
std::string call(std::string_view name, std::string const& args)
{
    AppShell shell;
    auto reply = commands::run_now(shell, name, args);
    return reply ? *reply : "error: " + reply.error();
}

}

// The two streams are joined standard output first, and the check's own exit code is kept.
TEST(ValidationRunner, OutputIsStandardOutputThenStandardError)
{
    TempFolder folder;
    auto run = run_sh(folder.path(), "printf a; printf b >&2; exit 4").value();
    EXPECT_EQ(run.output, "ab");
    EXPECT_EQ(run.exit_code, 4);
    // The shell kills itself with signal 9, which is reported the way shells do it, as 128 + 9 =
    // 137.
    EXPECT_EQ(run_sh(folder.path(), "kill -9 $$").value().exit_code, 137);
    // Standard input is /dev/null: a reader of it ends at once.
    EXPECT_EQ(run_sh(folder.path(), "cat; echo done").value().output, "done\n");
    // A stream that is not UTF-8 contributes nothing.
    EXPECT_EQ(run_sh(folder.path(), "printf ok; printf '\\377' >&2").value().output, "ok");
}

// An empty argv is refused before anything starts. A program that cannot be found is an error of
// the start that names the program, and not a run with an exit code.
TEST(ValidationRunner, ErrorsOfThePreparationAndTheStart)
{
    TempFolder folder;
    RunOptions options { tools::tool_path_env(), std::chrono::seconds(5) };
    EXPECT_EQ(run_worktree_validation(folder.path().string(), {}, options).error().message, "empty argv");
    EXPECT_EQ(run_worktree_validation(folder.path().string(), { "no-such-program-here" }, options).error().message,
        "no-such-program-here: No such file or directory (os error 2)");
}

// Both variables are set in the test process, so a runner that passed its environment on unchanged
// would print them. ${NAME:-none} prints "none" for an unset or an empty variable. The 0 at the
// end shows that the runner adds a variable of its own, which keeps Corepack from asking before a
// download.
TEST(ValidationRunner, TheServiceKeyNeverReachesACheck)
{
    TempFolder folder;
    ScopedEnv key("NESTREL_API_KEY", "vmr_secret");
    ScopedEnv url("NESTREL_URL", "https://example.invalid");
    EXPECT_EQ(
        run_sh(folder.path(), "echo ${NESTREL_API_KEY:-none} ${NESTREL_URL:-none} $COREPACK_ENABLE_DOWNLOAD_PROMPT")
            .value()
            .output,
        "none none 0\n");
}

TEST(ValidationRunner, OutputIsCappedOnACharacterBoundary)
{
    TempFolder folder;
    // 250,000 bytes go over the cap, so the output is cut to it and the marker is added on top.
    // The marker is not counted within the cap.
    auto run = run_sh(folder.path(), "head -c 250000 /dev/zero | tr '\\0' x").value();
    EXPECT_EQ(run.output.size(), check_output_cap + truncation_marker.size());
    EXPECT_TRUE(run.output.ends_with(truncation_marker));
    // Exactly 200,000 bytes is still within the cap: nothing is cut and no marker appears.
    auto exact = run_sh(folder.path(), "head -c 200000 /dev/zero | tr '\\0' x").value();
    EXPECT_EQ(exact.output.size(), 200'000u);
    // Byte 200,000 falls inside a two-byte character: the cut is made before it.
    auto cut = run_sh(folder.path(), "printf y; yes \xC3\xA9 | tr -d '\\n' | head -c 250000").value();
    // The single y moves each two-byte character to an odd offset. One starts at offset 199,999
    // and has its second byte at 200,000, outside the cap, so it is dropped whole and 199,999
    // bytes remain. The 250,000 bytes after the y are 125,000 whole characters, so the stream as a
    // whole is valid UTF-8 and is not discarded for that reason.
    EXPECT_TRUE(cut.output.ends_with(truncation_marker));
    EXPECT_EQ(cut.output.size(), 199'999u + truncation_marker.size());
}

// Ending only the shell, or sending only SIGTERM, is not enough here: SIGTERM is ignored
// throughout the tree, since an ignored signal stays ignored in the programs started afterwards.
// The script notes three pids: the inner sleep, the subshell around it and the main shell.
TEST(ValidationRunner, AHangingCheckIsEndedWithItsWholeTree)
{
    TempFolder folder;
    auto pids = folder.path() / "pids";
    // Children that ignore SIGTERM and start children of their own.
    auto script = fmt::format("trap '' TERM; (trap '' TERM; sleep 300 & echo $! >> {0}; sleep 300) & echo $! >> {0}; "
                              "echo $$ >> {0}; sleep 300",
        pids.string());
    auto started = std::chrono::steady_clock::now();
    auto run = run_sh(folder.path(), script, std::chrono::seconds(1)).value();
    auto took = std::chrono::steady_clock::now() - started;
    // With a limit of one second, this leaves four for ending the tree. The sleeps last 300
    // seconds, so nothing here can end in time by itself.
    EXPECT_LT(took, std::chrono::seconds(5));
    // A check that was timed out has no exit code of its own and reports -1.
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_TRUE(run.output.ends_with("\n\xE2\x80\xA6 [timed out after 1s \xE2\x80\x94 process group killed]"))
        << run.output;
    std::istringstream listed(read_file(pids));
    // The count makes sure that the pids were really noted; with an empty file the loop would
    // check nothing and still pass.
    int count = 0;
    // The descendants are not children of this process, so someone else reaps them, perhaps a
    // little after the run has returned. That is why each pid is polled for.
    for (int pid; listed >> pid; ++count)
        EXPECT_TRUE(eventually([&] { return process_gone(pid); }, std::chrono::seconds(5))) << pid;
    EXPECT_EQ(count, 3);
}

TEST(ValidationRunner, WhatIsLeftHoldingTheOutputAfterTheCheckEndsGetsAShortWhile)
{
    TempFolder folder;
    // at_least proves that the output was waited for and at_most that the wait ended in time. The
    // second case only means something while its upper bound stays below the 4 seconds of its
    // sleep, that is, while reader_drain_limit is under 2.5 seconds.
    struct Case {
        char const* script;
        char const* output;
        std::chrono::milliseconds at_least;
        std::chrono::milliseconds at_most;
    };
    // A process the check left behind may still write; one that holds the output open for longer than
    // the drain time is not waited for.
    Case const cases[] = {
        { "(sleep 0.3; echo late) & echo early", "early\nlate\n", std::chrono::milliseconds(300), std::chrono::milliseconds(1'500) },
        { "sleep 4 & echo early", "early\n", reader_drain_limit, reader_drain_limit + std::chrono::milliseconds(1'500) },
    };
    for (auto const& [script, output, at_least, at_most] : cases) {
        auto started = std::chrono::steady_clock::now();
        auto run = run_sh(folder.path(), script).value();
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.output, output) << script;
        // The exit code is that of the check itself, which ended normally; giving up on a process
        // left behind does not turn the run into a failure.
        EXPECT_EQ(run.exit_code, 0) << script;
        EXPECT_GE(took, at_least) << script;
        EXPECT_LT(took, at_most) << script;
    }
}

TEST(ValidationRunner, AQuietCheckIsWaitedForWithoutWakingOverAndOver)
{
    TempFolder folder;
    // Counts how often the calling thread has given up the processor of its own accord, which
    // happens each time it goes to sleep in a wait. RUSAGE_THREAD leaves the other threads of the
    // process out.
    auto switches = [] {
        rusage usage {};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    // A check that prints nothing for a second: the caller sleeps until something happens, instead of
    // looking at the child every few tens of milliseconds.
    auto before = switches();
    auto run = run_sh(folder.path(), "sleep 1; echo done").value();
    auto woken = switches() - before;
    EXPECT_EQ(run.output, "done\n");
    // A loop that looked at the child every 25 ms would sleep about 40 times in that second. Ten
    // leaves room for the few waits that starting and reading the child need.
    EXPECT_LT(woken, 10);
}

// The prelude defines a shell function for each tool whose lookup gives something other than its
// bare name, so that a script calling pnpm reaches the program that was found. "$@" hands the
// arguments on unchanged.
TEST(ValidationRunner, ShellPreludeStandsInForPackageManagers)
{
    // Stands in for the search on disk. Only pnpm gets a path, already quoted because of the space
    // in it; the others come back as they were and so need no function.
    auto lookup = [](std::string_view name, std::string_view) -> std::optional<std::string> {
        if (name == "pnpm")
            return quote_shell_word("/opt/node tools/pnpm");
        return std::string(name);
    };
    EXPECT_EQ(resolve_step_executable({ "npm", "pnpm", "yarn", "bun", "npx" }, "/nonexistent", lookup),
        "pnpm() { '/opt/node tools/pnpm' \"$@\"; }; ");
    EXPECT_EQ(resolve_step_executable({ "npm" }, "/nonexistent", lookup), "");
    // A single quote cannot be written inside single quotes, so the word is closed, an escaped
    // quote is added and the word is opened again.
    EXPECT_EQ(quote_shell_word("it's"), "'it'\\''s'");
    EXPECT_TRUE(node_missing_message("/x").starts_with(
        "Node.js not found: Ostley looked for node/npm on PATH=/x (your login shell's PATH"));
}

TEST(ValidationRunner, NpmAndMakeProjectsRunForReal)
{
    TempFolder project;
    write_file(project.path() / "package.json",
        R"({"name":"p","version":"1.0.0","scripts":{"test":"node -e \"console.log('npm ran'); process.exit(2)\""}})");
    // npm hands on the exit code of its script, 2. The output is searched and not compared whole,
    // because npm may print lines of its own.
    auto npm = run_sh(project.path(), "npm test --silent").value();
    EXPECT_EQ(npm.exit_code, 2);
    EXPECT_NE(npm.output.find("npm ran"), std::string::npos) << npm.output;

    // The recipe line has to start with a tab, and the @ keeps make from printing the command, so
    // the output is just "made". The gate command replies with a pair of exit code and output.
    write_file(project.path() / "Makefile", "test:\n\t@echo made\n");
    EXPECT_EQ(call("run_gate_argv", fmt::format(R"({{"cwd":"{}","argv":["make","test"]}})", project.path().string())),
        R"([0,"made\n"])");
}

namespace {

// Writes the one marker file that detection looks for. "npm-none" gives the placeholder script of
// a fresh npm package, which must not count as a test command. An unknown kind writes nothing.
void make_project(fs::path const& folder, std::string const& kind)
{
    if (kind == "cargo")
        write_file(folder / "Cargo.toml", "[package]\nname = \"x\"\n");
    else if (kind == "go")
        write_file(folder / "go.mod", "module x\n");
    else if (kind == "npm")
        write_file(folder / "package.json", R"({"scripts":{"test":"node t.js"}})");
    else if (kind == "npm-none")
        write_file(folder / "package.json", R"({"scripts":{"test":"echo \"Error: no test specified\" && exit 1"}})");
}

// Joins with single spaces and without quoting, so the result is only good for comparing: a word
// with a space in it looks like two.
std::string words(TestCommand const& command)
{
    std::string text;
    for (auto const& word : command)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

}

TEST(TestDetection, MarkersChooseTheCommand)
{
    TempFolder root;
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string command; // empty: none
    };
    // The order of precedence shows in the folders with several markers: Cargo.toml wins over
    // package.json, and a lock file picks pnpm or yarn over npm. requirements.txt alone is not
    // enough, but with a tests folder it means pytest. A test script that is not a string, here 7,
    // still counts as one. A Gemfile leads to Rails when bin/rails is there, to rspec when the gem
    // is named, and otherwise to rake.
    Case const cases[] = {
        { { { "Cargo.toml", "" }, { "package.json", R"({"scripts":{"test":"jest"}})" } }, "cargo test" },
        { { { "go.mod", "" } }, "go test ./..." },
        { { { "pyproject.toml", "" } }, "python -m pytest -q" },
        { { { "setup.cfg", "" } }, "python -m pytest -q" },
        { { { "requirements.txt", "" } }, "" },
        { { { "requirements.txt", "" }, { "tests/test_x.py", "" } }, "python -m pytest -q" },
        { { { "composer.json", "{}" } }, "./vendor/bin/phpunit" },
        { { { "package.json", R"({"scripts":{"test":"echo \"Error: no test specified\""}})" } }, "" },
        { { { "package.json", R"({"scripts":{"test":"jest"}})" }, { "pnpm-lock.yaml", "" } }, "pnpm run test" },
        { { { "package.json", R"({"scripts":{"test":"jest"}})" } }, "npm test --silent" },
        { { { "package.json", R"({"scripts":{"test":7}})" }, { "yarn.lock", "" } }, "yarn run test" },
        { { { "Gemfile", "gem 'rails'" }, { "test/a_test.rb", "" }, { "bin/rails", "" } }, "ruby bin/rails test" },
        { { { "Gemfile", "gem 'rspec'" } }, "bundle exec rspec" },
        { { { "Gemfile", "" }, { "test/a_test.rb", "" } }, "bundle exec rake test" },
    };
    int n = 0;
    // Each case gets a numbered folder of its own, so the markers of one cannot influence another.
    for (auto const& c : cases) {
        auto folder = root.path() / std::to_string(n++);
        fs::create_directories(folder);
        for (auto const& [name, text] : c.files)
            write_file(folder / name, text);
        auto command = detect_test_command(folder);
        EXPECT_EQ(command ? words(*command) : "", c.command) << folder;
    }
    auto venv = root.path() / "venv-project";
    write_file(venv / "pyproject.toml", "");
    // An empty file is enough, as detection only needs it to be there. The command then names this
    // interpreter by its full path in place of plain python.
    write_file(venv / ".venv/bin/python", "");
    EXPECT_EQ(words(*detect_test_command(venv)), (venv / ".venv/bin/python").string() + " -m pytest -q");
}

TEST(TestDetection, SubProjectsOneAndTwoLevelsDown)
{
    TempFolder root;
    make_project(root.path() / "api", "cargo");
    make_project(root.path() / "web", "npm");
    make_project(root.path() / "services/a", "go");
    make_project(root.path() / "services/b", "go");
    // Folders with these names are passed over although each holds a Cargo.toml, and the capital
    // letters of Tests and Examples do not save them.
    for (auto const* skipped : { "Tests", "docs", "node_modules", ".git", "Examples" })
        make_project(root.path() / skipped, "cargo");
    make_project(root.path() / "only-none", "npm-none");
    TempFolder elsewhere;
    make_project(elsewhere.path() / "linked", "cargo");
    // The target is a real Cargo project outside the root. It must not be listed, so a link does
    // not lead the search out of the project.
    fs::create_directory_symlink(elsewhere.path() / "linked", root.path() / "linked");
    auto targets = detect_project_tests(root.path());
    std::vector<std::string> labels;
    for (auto const& target : targets)
        labels.push_back(subproject_label(root.path(), target));
    // The list is ordered by path and not by depth: both folders under services come before web,
    // though they lie one level deeper.
    EXPECT_EQ(labels,
        (std::vector<std::string> { "(cd api && cargo test)", "(cd services/a && go test ./...)",
            "(cd services/b && go test ./...)", "(cd web && npm test --silent)" }));

    TempFolder many;
    for (int i = 0; i < 20; ++i)
        make_project(many.path() / fmt::format("p{:02}", i), "go");
    // Twenty projects are there, but the list stops at 16.
    EXPECT_EQ(detect_project_tests(many.path()).size(), 16u);
}

TEST(UnitTests, RunsEachSubProjectWithinTheBudget)
{
    TempFolder empty;
    // Finding no test command is an ordinary reply with "detected" false, not an error, and it
    // does not count as passed.
    EXPECT_EQ(call("run_tests", fmt::format(R"({{"cwd":"{}"}})", empty.path().string())),
        R"({"detected":false,"cmd":"","output":"No test command detected for this project.","passed":false})");

    TempFolder root;
    // Six projects, of which only p1 fails. That one failure makes the whole result fail, yet p2
    // and p3 still appear among the commands run. Only four are run, so p4 and p5 are counted as
    // "+2 not tested" and named at the end of the output.
    for (int i = 0; i < 6; ++i) {
        auto folder = root.path() / fmt::format("p{}", i);
        write_file(folder / "package.json", R"({"scripts":{"test":"node t.js"}})");
        write_file(folder / "t.js", fmt::format("console.log('p{}'); process.exit({})", i, i == 1 ? 1 : 0));
    }
    auto result = quality_unit_tests(root.path().string());
    EXPECT_TRUE(result.detected);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.cmd,
        "(cd p0 && npm test --silent); (cd p1 && npm test --silent); (cd p2 && npm test --silent); (cd p3 && npm test "
        "--silent); +2 not tested");
    EXPECT_TRUE(result.output.starts_with("== (cd p0 && npm test --silent) ==\np0\n")) << result.output;
    EXPECT_TRUE(result.output.ends_with("== not tested: 2 more sub-project(s), Ostley runs at most 4 ==\n(cd p4 && npm "
                                        "test --silent)\n(cd p5 && npm test --silent)"))
        << result.output;
}

// The timer keeps node alive for good, so the first target runs into its limit. Both values of the
// budget are two seconds, so nothing is left for b, which must be listed as not run instead of
// being dropped without a word.
TEST(UnitTests, AHangingTargetUsesUpTheBudget)
{
    TempFolder root;
    write_file(root.path() / "a/package.json", R"({"scripts":{"test":"node -e \"setInterval(() => {}, 1000)\""}})");
    write_file(root.path() / "b/package.json", R"({"scripts":{"test":"node -e \"console.log('b ran')\""}})");
    auto result
        = quality_unit_tests(root.path().string(), UnitTestBudget { std::chrono::seconds(2), std::chrono::seconds(2) });
    EXPECT_FALSE(result.passed);
    EXPECT_NE(result.output.find("process group killed]"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(
                  "== (cd b && npm test --silent) ==\nnot run: the unit-test check used its whole time budget"),
        std::string::npos)
        << result.output;
}

TEST(UnitTests, APytestProjectRunsForReal)
{
    // The file is tested first, so no shell is started when there is no system Python. The import
    // shows whether that Python has pytest.
    if (!fs::exists("/usr/bin/python3") || std::system("/usr/bin/python3 -c 'import pytest' 2>/dev/null") != 0)
        GTEST_SKIP() << "the system's python3 has no pytest (Debian package python3-pytest)";
    TempFolder project;
    write_file(project.path() / "pyproject.toml", "[project]\nname = \"p\"\n");
    write_file(project.path() / "tests/test_one.py", "def test_one():\n    assert 1 + 1 == 2\n");
    // The environment sees the system's packages, so pytest is available in it without a download.
    // Detection prefers the Python in .venv, which makes the test independent of whatever "python"
    // means on the search path.
    ASSERT_EQ(
        std::system(
            fmt::format("/usr/bin/python3 -m venv --system-site-packages '{}/.venv'", project.path().string()).c_str()),
        0);
    auto result = quality_unit_tests(project.path().string());
    EXPECT_TRUE(result.passed) << result.output;
    EXPECT_NE(result.output.find("1 passed"), std::string::npos) << result.output;
}

TEST(UnitTests, ACargoProjectWhereTheToolchainIsThere)
{
    // Looks along the same search path that run_sh() hands to the runner, not along the PATH of
    // the test process.
    if (!tools::find_on_path(tools::tool_path_env(), "cargo"))
        GTEST_SKIP() << "cargo is not on this machine's search path";
    TempFolder project;
    // The package names no dependencies, so cargo has nothing to fetch.
    write_file(project.path() / "Cargo.toml", "[package]\nname = \"p\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    write_file(project.path() / "src/lib.rs", "#[test]\nfn adds() { assert_eq!(1 + 1, 2); }\n");
    auto result = quality_unit_tests(project.path().string());
    EXPECT_EQ(result.cmd, "cargo test");
    EXPECT_TRUE(result.passed) << result.output;
}

TEST(UnitTests, AGoProjectWhereTheToolchainIsThere)
{
    if (!tools::find_on_path(tools::tool_path_env(), "go"))
        GTEST_SKIP() << "go is not on this machine's search path (Debian package golang-go)";
    TempFolder project;
    write_file(project.path() / "go.mod", "module example.test/p\n\ngo 1.19\n");
    write_file(project.path() / "p.go", "package p\n\nfunc Add(a, b int) int { return a + b }\n");
    // The test lies beside p.go in the same package, where "go test ./..." finds it. The line
    // looked for below is the one go prints for a package that passed.
    write_file(project.path() / "p_test.go",
        "package p\n\nimport \"testing\"\n\nfunc TestAdd(t *testing.T) {\n\tif Add(1, 1) != 2 {\n\t\tt.Fatal(\"1 + 1\")\n\t}\n}\n");
    auto result = quality_unit_tests(project.path().string());
    EXPECT_EQ(result.cmd, "go test ./...");
    EXPECT_TRUE(result.passed) << result.output;
    EXPECT_NE(result.output.find("ok  \texample.test/p"), std::string::npos) << result.output;
}

// A missing gates file reads as an empty text and a malformed one is handed on as it is, so
// judging the content is left to the caller.
TEST(Gates, TheGatesFileAndTheRunners)
{
    TempFolder project;
    auto cwd = project.path().string();
    EXPECT_EQ(call("read_gates_config", fmt::format(R"({{"cwd":"{}"}})", cwd)), R"("")");
    write_file(project.path() / ".nestrel/gates.json", "{not json");
    EXPECT_EQ(call("read_gates_config", fmt::format(R"({{"cwd":"{}"}})", cwd)), R"("{not json")");
    EXPECT_EQ(call("run_gate_argv", fmt::format(R"({{"cwd":"{}","argv":[]}})", cwd)), "error: empty gate argv");
    EXPECT_EQ(call("run_gate_argv", fmt::format(R"({{"cwd":"{}","argv":["true"]}})", cwd)), R"([0,""])");
    // run_functional gives its command to a shell, so the semicolon and the exit work;
    // run_gate_argv starts a program from a list of words.
    EXPECT_EQ(call("run_functional", fmt::format(R"({{"cwd":"{}","command":"echo three; exit 3"}})", cwd)),
        R"([3,"three\n"])");
    // A gate that runs out of time is still a successful reply: it has exit code -1 and the reason
    // at the end of its output.
    auto slow = run_gate_command(cwd, "sleep", { "30" }, std::chrono::seconds(1)).value();
    EXPECT_EQ(slow.first, -1);
    EXPECT_TRUE(slow.second.ends_with("[timed out after 1s \xE2\x80\x94 process group killed]"));
}

// Only the argument list is built here and no agent is started. The three fields of a request are
// the check, the scope and the implementer.
TEST(QualityReport, ArgumentsAreCheckedBeforeAnythingRuns)
{
    auto args = [](QualityRequest request) {
        auto built = quality_args("s.mjs", request);
        return built ? words(*built) : "error: " + built.error().message;
    };
    EXPECT_EQ(args({}), "s.mjs quality --json");
    // Naming a check adds "--yes" along with "--run"; a request without one gets neither, as the
    // line above and the scope case below show.
    EXPECT_EQ(args({ "security", "src/a", "bot@x+1.2:_-" }),
        "s.mjs quality --json --run security --yes --scope src/a --implementer bot@x+1.2:_-");
    EXPECT_EQ(args({ "Security", {}, {} }), "error: unknown quality check 'Security'");
    // One character too many, an empty value, a leading dash that would read as an option, and a
    // space. An empty scope is refused and not treated as if it had been left out.
    for (auto const& scope : { std::string(129, 'a'), std::string(""), std::string("-x"), std::string("a b") })
        EXPECT_EQ(args({ {}, scope, {} }), "error: invalid --scope value") << scope;
    // 128 characters is the longest scope accepted. Comparing lengths is enough to show that it
    // was neither refused nor shortened.
    EXPECT_EQ(
        args({ {}, std::string(128, 'a'), {} }).size(), std::string("s.mjs quality --json --scope ").size() + 128);
    EXPECT_EQ(args({ {}, {}, "a;b" }), "error: invalid --implementer value");
}

TEST(QualityReport, TheAgentsReportReachesThePage)
{
    AgentFixture agent;
    TempFolder project;
    auto cwd = project.path().string();
    // A report that comes with exit code 2 is still a report: the reply below is the agent's
    // output as text, with its final newline.
    agent.settings(R"({"STAND_IN_QUALITY_EXIT":"2"})");
    EXPECT_EQ(call("quality_report", fmt::format(R"({{"cwd":"{}","run":"all","scope":"src"}})", cwd)),
        R"("{\"checks\":\"all\",\"yes\":true,\"scope\":\"src\",\"implementer\":null,\"findings\":[]}\n")");
    // Without a report, the agent's own reason becomes the error if it gave one; the "quiet" case
    // after it gives none and gets the general message.
    agent.settings(R"({"STAND_IN_QUALITY":"silent"})");
    EXPECT_EQ(call("quality_report", fmt::format(R"({{"cwd":"{}"}})", cwd)),
        "error: no reviewer is configured for this project");
    agent.settings(R"({"STAND_IN_QUALITY":"quiet"})");
    EXPECT_EQ(call("quality_report", fmt::format(R"({{"cwd":"{}"}})", cwd)), "error: quality printed nothing");
    fs::create_directories(agent.home() / ".local/bin");
    agent.settings(R"({"STAND_IN_QUALITY":"path"})");
    EXPECT_NE(
        call("quality_report", fmt::format(R"({{"cwd":"{}"}})", cwd)).find((agent.home() / ".local/bin").string()),
        std::string::npos);
    EXPECT_TRUE(call("quality_report", fmt::format(R"({{"cwd":"{}"}})", (project.path() / "gone").string()))
                    .starts_with("error: quality failed to start: "));
    // Signing out comes last, because the calls before it need the credentials.
    agent.sign_out();
    EXPECT_TRUE(call("quality_report", fmt::format(R"({{"cwd":"{}"}})", cwd)).starts_with("error: "));
}
