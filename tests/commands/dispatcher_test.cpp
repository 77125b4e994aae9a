/*
 * Follows commands from their table to their answers, at several depths. Some tests run an entry
 * directly with a CallContext made by hand, which shows argument reading alone; others go through
 * run_now or dispatch with a shell, and one starts the invoke program as a separate process.
 * Dispatched calls answer through a callback, possibly on another thread, so those tests gather
 * the answers in a Settled and wait for a count before they look. The later tests cover what
 * happens around a call: no threads to be had, huge texts in errors, a shell that is closing, and
 * two shells side by side.
 */
#include "app/command_table.h"
#include "commands/canonicalize_paths.h"
#include "commands/dispatcher.h"
#include "commands/headless_shell.h"
#include "support/app_shell.h"
#include "support/no_room_for_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace ostley;
using namespace ostley::commands;

namespace {

// Collects the answers of dispatched calls in the order they arrive. The callbacks hold a pointer
// to this object, so it has to outlive each call made from it.
struct Settled {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<bool, std::string>> answers;

    platform::CommandCall call(std::string name, std::string args)
    {
        return { std::move(name), std::move(args), "main", [this](bool ok, std::string text) {
                    // The notice is given with the mutex held: a waiter cannot see the new answer,
                    // and go on to destroy this object, before notify_all has returned.
                    std::lock_guard lock(mutex);
                    answers.emplace_back(ok, std::move(text));
                    cv.notify_all();
                } };
    }

    void wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // A timeout fails the test but returns from this helper alone; the calling test goes on,
        // so one that indexes the answers has to check their number itself.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answers.size() >= count; }));
    }
};

struct Point {
    int x { 0 };
    int y { 0 };
};

}

// Lets Point be read as a command argument. The order of the fields counts: an array such as [4,5]
// is read as x = 4, y = 5.
template<>
struct json::Describe<Point> {
    static constexpr std::string_view name = "Point";
    static constexpr auto fields = std::tuple { field("x", &Point::x), field("y", &Point::y) };
};

TEST(CommandTable, HoldsExactlyTheProgramsCommands)
{
    // The include pastes the names in as list items. The comparison below is element by element,
    // so they must stand in the order of the table's entries.
    std::vector<std::string> const expected = {
#include "command_names.inc"
    };
    std::vector<std::string> names;
    auto const table = app::build_command_table();
    for (auto const& e : table.entries())
        names.push_back(e.name);
    // The program's 170 commands, the two that confirm a project's gates file, the two that read and
    // change a project's upload answers and the shell's 11 own operations.
    EXPECT_EQ(names.size(), 185u);
    EXPECT_EQ(names, expected);
}

TEST(CommandTable, ASecondEntryOfOneNameEndsTheProgram)
{
    // The threadsafe style starts the test program afresh for each death check, rather than going
    // on in a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandTable table;
    table.add(command("twice", Mode::Sync, [] { return 1; }));
    // The statement runs in the child process, so this process's table still holds one entry when
    // the next line tries again with the other mode.
    EXPECT_DEATH(table.add(command("twice", Mode::Sync, [] { return 2; })), "the command twice is declared twice");
    EXPECT_DEATH(table.add(command("twice", Mode::Async, [] { return 3; })), "the command twice is declared twice");
}

TEST(Dispatcher, MatchesWholeNamesOnly)
{
    AppShell shell;
    // A wrong capital, a space at either end, a missing last letter and an empty name: each is
    // refused, and the error repeats the name exactly as it was given.
    for (auto name : { "Run_task", " run_task", "run_task ", "run_tas", "" })
        EXPECT_EQ(run_now(shell, name, "{}").error(), fmt::format("Command {} not found", name));
}

TEST(Dispatcher, ArgumentsAreReadInOrderWithTheirErrorTexts)
{
    HeadlessShell shell;
    CommandTable table;
    // The body hands back what it received, so a case can tell from the answer how each argument
    // was read. An absent id becomes null, and the list is shown by its length.
    auto body = [](std::string dir, std::optional<std::string> id, bool open, std::vector<std::string> list, Point p) -> Result<json::Value> {
        json::Value v = json::Value::object();
        v.set("dir", dir);
        v.set("id", id ? json::Value(*id) : json::Value());
        v.set("open", open);
        v.set("n", std::uint64_t(list.size()));
        v.set("x", p.x);
        return v;
    };
    auto entry = command("probe", Mode::Sync, body, arg<std::string>("dir"), arg<std::optional<std::string>>("taskId"), arg<bool>("open"),
        arg<std::vector<std::string>>("paths"), arg<Point>("point"));
    // Runs the entry without dispatch. The parse result is dereferenced at once, so the args of
    // each case have to be valid JSON.
    auto run = [&](std::string_view args) {
        auto parsed = *json::parse(args);
        CallContext ctx { shell, "probe", "main", parsed };
        return entry.run(ctx);
    };
    struct Case {
        char const* args;
        char const* answer;
    };
    // Arguments are read in the order they are declared and the first failure is the answer: with
    // both taskId and open wrong, taskId is reported. An optional argument may be missing or null.
    // Of a key given twice the last counts, so dir "a" then "b" gives "b". The answer's keys come
    // out in alphabetical order, n before open, although the body sets open first.
    Case const cases[] = {
        { R"({})", "invalid args `dir` for command `probe`: command probe missing required key dir" },
        { R"({"dir":null})", "invalid args `dir` for command `probe`: invalid type: null, expected a string" },
        { R"({"dir":"d","open":"true"})", "invalid args `open` for command `probe`: invalid type: string \"true\", expected a boolean" },
        { R"({"dir":"d","taskId":5,"open":"true"})", "invalid args `taskId` for command `probe`: invalid type: integer `5`, expected a string" },
        { R"({"dir":"d","open":true,"paths":[1]})", "invalid args `paths` for command `probe`: invalid type: integer `1`, expected a string" },
        { R"({"dir":"d","open":true,"paths":[],"point":{"x":1}})", "invalid args `point` for command `probe`: missing field `y`" },
        { R"({"dir":"d","open":true,"paths":["a"],"point":[4,5]})", R"({"dir":"d","id":null,"n":1,"open":true,"x":4})" },
        { R"({"dir":"a","dir":"b","taskId":null,"open":false,"paths":[],"point":{"x":1,"y":2}})", R"({"dir":"b","id":null,"n":0,"open":false,"x":1})" },
    };
    for (auto const& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r ? *r : r.error(), c.answer) << c.args;
    }
}

TEST(Dispatcher, UnmanagedStateIsRefused)
{
    HeadlessShell shell;
    // A type local to this test, so nothing can have put a state of it in the shell. The refusal
    // quotes the field name given to state, here "running".
    struct Missing { };
    auto entry = command("needs_state", Mode::Async, [](std::shared_ptr<Missing>) {}, state<Missing>("running"));
    json::Value args = json::Value::object();
    CallContext ctx { shell, "needs_state", "main", args };
    EXPECT_EQ(entry.run(ctx).error(),
        "state not managed for field `running` on command `needs_state`. You must call `.manage()` before using this command");
}

TEST(Dispatcher, SyncCommandsAnswerInOrderAndAsyncOnesMeanwhile)
{
    AppShell shell;
    Settled settled;
    auto root = std::filesystem::path(testing::TempDir()) / "order";
    std::filesystem::remove_all(root);
    for (int i = 0; i < 20; ++i)
        std::filesystem::create_directories(root / std::to_string(i));
    // The commands answer with resolved paths, so the root is resolved first; a link in the
    // temporary folder's own path would otherwise make the expected texts differ.
    root = std::filesystem::canonical(root);
    // canonicalize_paths is synchronous; a stub is asynchronous.
    for (int i = 0; i < 20; ++i)
        dispatch(shell, settled.call("canonicalize_paths", fmt::format(R"({{"paths":["{}/{}","/no/such"]}})", root.string(), i)));
    dispatch(shell, settled.call("run_task", "{}"));
    dispatch(shell, settled.call("nope", "{}"));
    // Twenty path calls, run_task and the unknown name: 22 answers, refusals included.
    settled.wait_for(22);
    std::lock_guard lock(settled.mutex);
    // The two other answers may land anywhere among the path answers, so they are passed over by
    // their first character. The count of arrays seen so far is also the folder number expected
    // next, which is how the order is checked.
    int sync_seen = 0;
    for (auto const& [ok, text] : settled.answers) {
        if (text.starts_with("[")) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(text, fmt::format(R"(["{}/{}",null])", root.string(), sync_seen));
            ++sync_seen;
        }
    }
    EXPECT_EQ(sync_seen, 20);
}

TEST(CanonicalizePaths, VerbatimPrefixes)
{
    struct Case {
        char const* in;
        char const* out;
    };
    // The prefix goes only where a plain path remains: before a drive letter, or as UNC, which
    // turns into two backslashes. A volume name, or a digit in place of the drive letter, leaves
    // the text unchanged.
    Case const cases[] = {
        { R"(\\?\C:\Windows)", R"(C:\Windows)" },
        { R"(\\?\UNC\server\share\x)", R"(\\server\share\x)" },
        { R"(\\?\Volume{1}\x)", R"(\\?\Volume{1}\x)" },
        { R"(\\?\1:\x)", R"(\\?\1:\x)" },
        { "/home/u", "/home/u" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(strip_verbatim_prefix(c.in), c.out);
}

TEST(CanonicalizePaths, ResolvesLinksAndDots)
{
    auto root = std::filesystem::path(testing::TempDir()) / "canon";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "real" / "sub");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    auto real = std::filesystem::canonical(root / "real").string();
    // The first path goes through the link into sub and back up, which ends at real. Paths that
    // cannot be resolved keep their place as nullopt, so the answers match the inputs by position.
    auto out = canonicalize_paths({ (root / "link" / "sub" / "..").string(), (root / "missing").string(), "" });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], real);
    EXPECT_EQ(out[1], std::nullopt);
    EXPECT_EQ(out[2], std::nullopt);
    EXPECT_TRUE(canonicalize_paths({}).empty());
}

TEST(InvokeDriver, RunsCommandsLikeThePage)
{
    // Runs a shell command line and returns its exit code and standard output. Error texts are
    // compared below too, so the program has to write them to standard output.
    auto run = [](std::string const& cmdline) {
        std::string out;
        FILE* p = popen(cmdline.c_str(), "r");
        char buf[512];
        while (auto n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        int status = pclose(p);
        return std::pair { WEXITSTATUS(status), out };
    };
    auto [code, out] = run(std::string(OSTLEY_INVOKE) + " canonicalize_paths '{\"paths\":[\"/\"]}'");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "[\"/\"]\n");
    std::tie(code, out) = run(std::string(OSTLEY_INVOKE) + " canonicalize_paths '{}'");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "invalid args `paths` for command `canonicalize_paths`: command canonicalize_paths missing required key paths\n");
    // A single dash for the arguments makes the program read them from standard input.
    std::tie(code, out) = run("echo '{\"paths\":[]}' | " + std::string(OSTLEY_INVOKE) + " canonicalize_paths -");
    EXPECT_EQ(out, "[]\n");
    // grep counts the lines that are not empty, one for each command. This number and the one in
    // the command table test change together.
    std::tie(code, out) = run(std::string(OSTLEY_INVOKE) + " --list | grep -c .");
    EXPECT_EQ(out, "185\n");
    std::tie(code, out) = run(std::string(OSTLEY_INVOKE) + " --list | grep '^canonicalize_paths \\|^run_task '");
    EXPECT_EQ(out, "canonicalize_paths sync\nrun_task async\n");
}

namespace {

// A synchronous and an asynchronous call in a process where every start of a thread fails: the
// exit code says whether both were answered.
[[noreturn]] void calls_with_no_room_for_threads()
{
    AppShell shell;
    Settled settled;
    // Thread starts fail from here on; the shell is already built by then.
    leave_no_room_for_threads();
    dispatch(shell, settled.call("canonicalize_paths", R"({"paths":["/"]})"));
    dispatch(shell, settled.call("run_task", "{}"));
    std::unique_lock lock(settled.mutex);
    // The time limit turns a lost answer into exit code 1 instead of a child process that hangs.
    bool answered = settled.cv.wait_for(lock, std::chrono::seconds(10), [&] { return settled.answers.size() == 2; });
    std::_Exit(answered ? 0 : 1);
}

}

TEST(Dispatcher, CallsAreAnsweredWhenTheSystemStartsNoThreadForThem)
{
    expect_clean_end_with_no_room_for_threads(calls_with_no_room_for_threads);
}

TEST(Dispatcher, RejectionsQuoteAtMostAFewHundredCharacters)
{
    HeadlessShell shell;
    auto table = std::make_shared<CommandTable>();
    table->add(command("echo_path", Mode::Sync, [](std::string path) -> Result<void> { return fail(path + ": file not found"); },
        arg<std::string>("path")));
    table->add(command("flag", Mode::Sync, [](bool) {}, arg<bool>("open")));
    ASSERT_TRUE(shell.state().manage(table, "CommandTable"));

    std::string huge(10'000'000, 'a');
    auto huge_json = json::to_compact(json::Value(huge));
    auto mark = " (10000000 bytes in all)";
    struct Case {
        std::string name;
        std::string args;
        std::string error;
    };
    // A quoted argument and a command name are cut after 200 characters, a command's own error
    // after 2000, each followed by an ellipsis and the full size. For echo_path that size is the
    // 10000000 characters of the path plus 16 for ": file not found". A short error passes
    // unchanged.
    for (auto const& c : std::vector<Case> {
             { "flag", fmt::format(R"({{"open":{}}})", huge_json),
                 fmt::format("invalid args `open` for command `flag`: invalid type: string \"{}\"\u2026{}, expected a boolean", std::string(200, 'a'), mark) },
             { huge, "{}", fmt::format("Command {}\u2026{} not found", std::string(200, 'a'), mark) },
             { "echo_path", fmt::format(R"({{"path":{}}})", huge_json),
                 fmt::format("{}\u2026 (10000016 bytes in all)", std::string(2000, 'a')) },
             { "echo_path", R"({"path":"short.txt"})", "short.txt: file not found" },
         }) {
        // The failure messages show 20 characters of the name, as one of the names is ten million
        // long.
        auto reply = run_now(shell, c.name, c.args);
        ASSERT_FALSE(reply) << c.name.substr(0, 20);
        EXPECT_EQ(reply.error(), c.error) << c.name.substr(0, 20);
    }
}

// A command still at work when the program ends holds the shell: the shell goes only after the
// command has answered, and a call that comes once the end has begun is refused.
TEST(Dispatcher, TheShellOutlivesTheCallsUnderWay)
{
    // The flags and the answers stand outside the block because the command and the callbacks use
    // them by reference, and they are read after the shell is gone.
    std::atomic<bool> shell_gone { false };
    std::atomic<bool> ran_without_shell { false };
    Settled settled;
    {
        HeadlessShell shell;
        CommandTable table;
        table.add(command("slow_read", Mode::Async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Noted after the sleep: it would be true if the shell had been destroyed while this
            // command was still at work.
            ran_without_shell = shell_gone.load();
            return 1;
        }));
        table.add(command("quick_read", Mode::Sync, [] { return 2; }));
        ASSERT_TRUE(shell.state().manage(std::make_shared<CommandTable>(std::move(table)), "commands::CommandTable"));
        auto calls = std::make_shared<WorkUnderWay>();
        ASSERT_TRUE(shell.state().manage(calls, "commands::WorkUnderWay"));
        dispatch(shell, settled.call("slow_read", "{}"));
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(calls->close_and_wait(std::chrono::seconds(5)));
        // The clock starts after the dispatch, when part of the 300 ms may already have passed,
        // hence the lower bound of 250.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
        // The shell still exists and the command is known, yet the call is refused, because
        // close_and_wait has closed the shell to new work.
        dispatch(shell, settled.call("quick_read", "{}"));
    }
    shell_gone = true;
    settled.wait_for(2);
    // wait_for is content with two answers or more; the pause gives a surplus one time to arrive
    // before the exact count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ran_without_shell);
    std::lock_guard lock(settled.mutex);
    ASSERT_EQ(settled.answers.size(), 2u);
    EXPECT_EQ(settled.answers[0], std::make_pair(true, std::string("1")));
    EXPECT_EQ(settled.answers[1], std::make_pair(false, std::string(closing_text)));
}

namespace {

// The threads of this process whose names begin with `prefix`.
int threads_named(std::string_view prefix)
{
    int count = 0;
    // Linux lists each thread of the process as a folder here, with the thread's name in its comm
    // file.
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::FILE* file = std::fopen((task.path() / "comm").c_str(), "r");
        // A thread can end between the listing and the opening; it is then not counted.
        if (!file)
            continue;
        char name[32] = {};
        if (std::fgets(name, sizeof name, file) && std::string_view(name).starts_with(prefix))
            ++count;
        std::fclose(file);
    }
    return count;
}

// The commands keep references to the mutex, the condition variable and the flag, so all three
// have to outlive the calls. The flag is read and set under the mutex.
std::shared_ptr<CommandTable> gated_table(std::mutex& mutex, std::condition_variable& cv, bool& open)
{
    CommandTable table;
    table.add(command("wait_for_gate", Mode::Sync, [&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return open; });
        return 1;
    }));
    table.add(command("quick_read", Mode::Sync, [] { return 2; }));
    table.add(command("quick_async", Mode::Async, [] { return 3; }));
    return std::make_shared<CommandTable>(std::move(table));
}

}

// Each shell runs its commands on threads of its own: a synchronous command that keeps one shell
// busy does not hold back another's, and once a shell is gone its threads end.
TEST(Dispatcher, EachShellHasItsOwnCommandThreads)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    Settled busy;
    Settled other;
    {
        HeadlessShell first;
        HeadlessShell second;
        ASSERT_TRUE(first.state().manage(gated_table(mutex, cv, open), "commands::CommandTable"));
        ASSERT_TRUE(second.state().manage(gated_table(mutex, cv, open), "commands::CommandTable"));
        dispatch(first, busy.call("wait_for_gate", "{}"));
        dispatch(second, other.call("quick_read", "{}"));
        dispatch(second, other.call("quick_async", "{}"));
        // Both answers have to come while the first shell's command is still held at the gate; if
        // the shells shared one thread for synchronous commands, quick_read would wait behind it
        // and this would time out.
        other.wait_for(2);
        {
            std::lock_guard lock(busy.mutex);
            EXPECT_TRUE(busy.answers.empty());
        }
        {
            // Setting the flag under the mutex keeps the change from falling between the command's
            // check of it and its going to sleep, where the notice would be lost.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
        busy.wait_for(1);
    }
    // The threads may take a moment to end after the shells are destroyed, so the count is polled
    // for up to three seconds. It covers the whole process, not just these two shells.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (threads_named("ostley-") > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(threads_named("ostley-"), 0);
}
