// Reclaiming build caches, the daily pass, and the hygiene commands answered through the dispatcher.

#include "commands/dispatcher.h"
#include "support/app_shell.h"
#include "hygiene/cache_reclaim.h"
#include "hygiene/daily.h"
#include "hygiene/lock.h"
#include "hygiene_fixture.h"

#include <gmock/gmock.h>

#include <thread>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

class Reclaim : public HygieneFixture {
protected:
    // The open list stands for copies open in the program. It is empty by default, so then no copy
    // is held back for that reason.
    ReclaimResult reclaim(DryRun dry_run, std::vector<std::string> open = {})
    {
        return reclaim_caches(
            project(), in_use_with_open(live_tasks, std::move(open)), { home() / ".nestrel/hygiene.log", 1.0, dry_run });
    }

    std::string merged_copy_with_caches(std::string const& name)
    {
        auto copy = add_copy(name);
        add_cache(copy, "node_modules");
        add_cache(copy, "logs"); // ignored by nothing: untracked, so the copy is not clean
        fs::remove_all(fs::path(copy) / "logs");
        // At 5000 bytes this is larger than the 3000 bytes of node_modules, which shows that the
        // name decides what is a cache and not the size.
        write(fs::path(copy) / ".venv/lib/big.bin", std::string(5000, 'v'));
        // Ageing comes last, since the writes above would make the copy look recently used again.
        age(copy, 3);
        return copy;
    }

    // A log that does not exist counts as 0 lines, because the first getline already fails.
    std::size_t log_lines()
    {
        std::ifstream file(home() / ".nestrel/hygiene.log");
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            ++count;
        return count;
    }

    // Success and failure come back as one string, with failures marked by a prefix, so each test
    // can match the whole answer.
    std::string invoke(std::string_view name, std::string const& args)
    {
        auto reply = commands::run_now(shell, name, args);
        return reply ? *reply : "error: " + reply.error();
    }

    AppShell shell;
};

}

TEST_F(Reclaim, DryRunReportsAndChangesNothing)
{
    auto copy = merged_copy_with_caches("a");
    auto open = merged_copy_with_caches("b");
    auto young = add_copy("young");
    add_cache(young);
    auto gone = add_copy("gone");
    // Only the folder goes; git still has the copy registered, which is the state that pruning
    // looks for.
    fs::remove_all(gone);
    TempFolder elsewhere;
    auto foreign = (elsewhere.path() / "foreign").string();
    // Also registered and also missing, but outside the project's own folder for copies, so its
    // registration must survive.
    repo.git_ok({ "worktree", "add", "-q", "-b", "foreign", foreign });
    fs::remove_all(foreign);

    auto dry = reclaim(DryRun::Yes, { open });
    EXPECT_FALSE(dry.busy);
    EXPECT_EQ(dry.pruned, std::vector<std::string> { gone }) << "only the program's own copies lose their registration";
    ASSERT_EQ(dry.reclaimed.size(), 1u);
    EXPECT_EQ(dry.reclaimed[0], std::pair(copy + "/node_modules", std::uint64_t(3000)));
    EXPECT_EQ(dry.bytes, 3000u);
    // Each kept copy is listed with the names of the conditions it failed. The missing copy is not
    // here, as it was already reported as pruned.
    EXPECT_THAT(dry.kept,
        ::testing::UnorderedElementsAre(std::pair(open, std::vector<std::string> { "not_open_in_ostley" }),
            std::pair(young, std::vector<std::string> { "old_enough" })));
    EXPECT_TRUE(fs::exists(copy + "/node_modules"));
    // The project itself, the copies a, b, young and gone, and the foreign one make six: the dry
    // run named a registration to prune but left it in place.
    EXPECT_EQ(registered_paths().size(), 6u);
    EXPECT_EQ(log_lines(), 0u);

    // The same call for real must report what the dry run promised, and only now change the disk.
    auto done = reclaim(DryRun::No, { open });
    EXPECT_EQ(done.pruned, std::vector<std::string> { gone });
    EXPECT_EQ(done.bytes, 3000u);
    EXPECT_FALSE(fs::exists(copy + "/node_modules"));
    EXPECT_TRUE(fs::exists(copy + "/.venv/lib/big.bin")) << "not a cache name, however large";
    EXPECT_TRUE(fs::exists(copy + "/README.md"));
    EXPECT_TRUE(fs::exists(open + "/node_modules"));
    EXPECT_THAT(registered_paths(), ::testing::Contains(foreign));
    EXPECT_THAT(registered_paths(), ::testing::Not(::testing::Contains(gone)));
    // One registration pruned and one cache removed come to two log lines.
    EXPECT_EQ(log_lines(), 2u);
}

TEST_F(Reclaim, BusyWhileAnotherCleanUpHoldsTheLock)
{
    auto copy = merged_copy_with_caches("a");
    // The test itself is the other clean-up here. Reclaiming has to give up at once and report
    // busy; if it waited, this thread would never get to release the lock.
    auto lock = HygieneLock::take(repo.path());
    ASSERT_TRUE(lock);
    auto result = reclaim(DryRun::No);
    EXPECT_TRUE(result.busy);
    EXPECT_TRUE(result.reclaimed.empty());
    EXPECT_TRUE(fs::exists(copy + "/node_modules"));
}

TEST_F(Reclaim, TheDailyPassRunsOnItsScheduleAndStops)
{
    auto finished = add_copy("finished");
    age(finished, 20);
    register_project("p1", project());
    // A project path that this test never creates: the pass has to get over it and still finish
    // its cycle.
    register_project("p2", (home() / "no-git").string());
    // The first pass comes after 50 ms and the next a day later, so a second cycle cannot fall due
    // during the test.
    DailyHygiene daily(runtime, windows, { std::chrono::milliseconds(50), std::chrono::hours(24) });
    daily.start();
    // Starting twice must not set off a second pass, which the cycle count and the single log line
    // below would show.
    daily.start();
    // Waits at most 400 times 25 ms, ten seconds, and goes on as soon as a cycle is complete.
    for (int i = 0; i < 400 && daily.cycles() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(daily.cycles(), 1u);
    EXPECT_FALSE(fs::exists(finished));
    EXPECT_EQ(log_lines(), 1u);
    // The pass is now in its 24-hour wait, so stop has to wake it and cannot just let the wait run
    // out.
    auto stopping = std::chrono::steady_clock::now();
    daily.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2)) << "the day's sleep ends at once";
}

TEST_F(Reclaim, CommandsAnswerThroughTheDispatcher)
{
    auto finished = add_copy("finished");
    age(finished, 20);
    auto plan = invoke("hygiene_cleanup_plan", fmt::format(R"({{"repo":"{}"}})", project()));
    EXPECT_THAT(
        plan, ::testing::StartsWith(fmt::format(R"({{"items":[{{"kind":"worktree","path":"{}","bytes":)", finished)));
    EXPECT_THAT(plan, ::testing::EndsWith(R"("busy":false})"));
    // With no run recorded yet, both of these answer null and not an error.
    EXPECT_EQ(invoke("hygiene_free_space", fmt::format(R"({{"repo":"{}"}})", project())), "null");
    EXPECT_EQ(invoke("hygiene_last_run_cleanup", fmt::format(R"({{"repo":"{}"}})", project())), "null");
    EXPECT_EQ(invoke("hygiene_archive_refs", fmt::format(R"({{"repo":"{}"}})", project())),
        R"({"refs":[],"bytes":0,"warn":false})");
    EXPECT_EQ(invoke("hygiene_archive_pending", fmt::format(R"({{"repo":"{}"}})", project())), "[]");
    // This command names its argument "project", unlike the others here. The finished copy has no
    // cache, so it appears neither as reclaimed nor as kept.
    EXPECT_EQ(invoke("hygiene_reclaim_caches", fmt::format(R"({{"project":"{}","open":[],"dryRun":true}})", project())),
        R"({"busy":false,"pruned":[],"reclaimed":[],"kept":[],"bytes":0})");
    // Everything asked before this only reads, so the copy is still there to be removed.
    auto run = invoke("hygiene_cleanup_run",
        fmt::format(R"({{"repo":"{}","items":[{{"kind":"worktree","path":"{}"}}]}})", project(), finished));
    EXPECT_THAT(run, ::testing::StartsWith(fmt::format(R"({{"removed":[{{"kind":"worktree","path":"{}",)", finished)));
    EXPECT_THAT(run, ::testing::HasSubstr(R"("failed":[],"busy":false,"after":{"project_bytes":)"));
    EXPECT_FALSE(fs::exists(finished));
    // A request without "items" is an error; it is not taken to mean every candidate.
    EXPECT_THAT(
        invoke("hygiene_cleanup_run", fmt::format(R"({{"repo":"{}"}})", project())), ::testing::StartsWith("error: "));
}
