// The cleanup plan over a real project: each kind of task copy gets the entry its facts call for, and
// nothing the plan lists is anything but a finished copy, a build cache of one, or a registration of
// a copy whose folder is gone.

#include "hygiene/cleanup_plan.h"
#include "hygiene_fixture.h"
#include "platform/process.h"

#include <gmock/gmock.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

// Builds a cleanup plan over a real repository and checks which entry each task copy gets. A test
// sets up copies whose facts differ, ages them, and asks for the plan, which sorts paths into
// items to clean, copies kept with a reason, and advice on worktrees that are not Vemra's. The
// helpers look up one path in the first two lists. Ageing has to follow the writes to a copy, and
// facts from outside the folder, such as live tasks, come in through the snapshot.
class Plan : public HygieneFixture {
protected:
    CleanupPlan plan(InUseSnapshot const& snapshot = {})
    {
        // The callback answers with no pull request data, so the plan rests on local facts alone.
        return cleanup_plan(
            project(), snapshot, context(), [](fs::path const&) { return std::optional<OpenPullRequests>(); });
    }

    // The pointer leads into the plan's own list, so the plan must be kept in a variable while it
    // is used. Null means there is no such entry.
    static CleanupItem const* item(CleanupPlan const& plan, std::string const& kind, std::string const& path)
    {
        for (auto const& i : plan.items) {
            if (i.kind == kind && i.path == path)
                return &i;
        }
        return nullptr;
    }

    // The first failed check is enough of an answer here, and an empty optional means that the
    // plan does not list the path as kept.
    static std::optional<std::string> kept(CleanupPlan const& plan, std::string const& path)
    {
        for (auto const& k : plan.kept) {
            if (k.path == path)
                return k.reason;
        }
        return std::nullopt;
    }
};

}

TEST_F(Plan, EachKindOfCopyGetsItsEntry)
{
    auto finished = add_copy("finished");
    auto cached_bytes = add_cache(finished);
    age(finished, 20);

    auto young = add_copy("young");
    add_cache(young);
    age(young, 3);

    auto dirty = add_copy("dirty");
    write(fs::path(dirty) / "README.md", "changed\n");
    age(dirty, 20);

    auto untracked = add_copy("untracked");
    write(fs::path(untracked) / "notes.txt", "mine\n");
    age(untracked, 20);

    auto unmerged = add_copy("unmerged");
    commit_in(unmerged);
    add_cache(unmerged);
    age(unmerged, 20);

    auto live = add_copy("live");
    age(live, 20);
    add_live_task("live", live);

    auto done = add_copy("done");
    age(done, 20);
    // The status is what matters: the task is on record with this copy, but as merged, so it does
    // not count as live.
    add_live_task("done", done, tasks::TaskStatus::Merged);

    auto open = add_copy("open");
    age(open, 20);

    auto snapshot = in_use_snapshot(live_tasks, *windows);
    // Put in by hand, since being open is a fact about the running program that nothing on disk
    // shows.
    snapshot.open.push_back(open);
    auto result = plan(snapshot);

    auto const* whole = item(result, "worktree", finished);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->reason, "finished copy: merged, clean, unused and idle 20 days");
    // The whole folder counts, checkout and cache together, so it must be larger than the cache
    // alone.
    EXPECT_GT(whole->bytes, cached_bytes);
    EXPECT_EQ(whole->checks.size(), 8u);
    // A copy that is finished but younger than the age limit only gives up its caches.
    auto const* cache = item(result, "cache", young + "/node_modules");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->bytes, 3000u);
    EXPECT_EQ(cache->reason, "ignored build cache in a finished, clean worktree");
    EXPECT_TRUE(item(result, "worktree", done)) << "a merged task protects nothing";

    EXPECT_EQ(kept(result, dirty), "clean");
    EXPECT_EQ(kept(result, untracked), "clean");
    EXPECT_EQ(kept(result, unmerged), "merged");
    EXPECT_EQ(kept(result, live), "no_live_task");
    EXPECT_EQ(kept(result, open), "not_open_in_ostley");
    for (auto const& path : { dirty, untracked, unmerged, live, open, young })
        EXPECT_FALSE(item(result, "worktree", path)) << path;
    // The three are the finished copy, the one with the merged task and the young copy's cache.
    // The finished copy's cache goes with its folder and gets no entry of its own, and the
    // unmerged copy's cache is not offered.
    EXPECT_EQ(result.items.size(), 3u);
    EXPECT_FALSE(result.busy);
}

TEST_F(Plan, AProcessWorkingInsideACopyKeepsIt)
{
    auto copy = add_copy("held");
    // The file is committed and merged below, so that the subfolder exists while the copy stays
    // clean and merged. Otherwise another check would keep it and hide the one about processes.
    write(fs::path(copy) / "src/keep.txt", "x");
    repo.git_ok({ "add", "-A" }, copy);
    repo.git_ok({ "commit", "-q", "-m", "more" }, copy);
    repo.git_ok({ "merge", "-q", "nestrel/held" });
    age(copy, 20);

    platform::SpawnSpec spec;
    spec.program = "sleep";
    spec.args = { "30" };
    spec.env = platform::current_environment();
    // The process sits in a subfolder, so comparing its folder with the copy's root alone would
    // miss it.
    spec.cwd = copy + "/src";
    auto child = platform::spawn(spec);
    ASSERT_TRUE(child);
    auto held = plan();
    EXPECT_EQ(kept(held, copy), "no_process_cwd");
    child->kill_tree();
    (void)child->wait();

    auto freed = plan();
    EXPECT_TRUE(item(freed, "worktree", copy));
}

TEST_F(Plan, MissingFoldersAndForeignWorktrees)
{
    auto gone = add_copy("gone");
    fs::remove_all(gone);
    auto locked = add_copy("locked");
    repo.git_ok({ "worktree", "lock", locked });
    fs::remove_all(locked);
    TempFolder elsewhere;
    auto foreign = (elsewhere.path() / "side").string();
    repo.git_ok({ "worktree", "add", "-q", "-b", "side", foreign });
    auto foreign_gone = (elsewhere.path() / "side-gone").string();
    repo.git_ok({ "worktree", "add", "-q", "-b", "side-gone", foreign_gone });
    // Locked and missing like the copy above, but outside Vemra's folders, so the plan gives
    // advice on it instead of an entry to act on.
    repo.git_ok({ "worktree", "lock", foreign_gone });
    fs::remove_all(foreign_gone);

    auto result = plan();
    auto const* prune = item(result, "prune", gone);
    ASSERT_TRUE(prune);
    EXPECT_EQ(prune->bytes, 0u);
    EXPECT_EQ(prune->reason, "Vemra copy's folder is missing: drop its registration");
    EXPECT_EQ(kept(result, locked), "locked");
    std::vector<std::pair<std::string, std::string>> advice;
    for (auto const& a : result.advice) {
        EXPECT_EQ(a.bytes, std::nullopt);
        advice.emplace_back(a.path, a.why);
    }
    // Advice on other worktrees may be there as well; these two must be.
    EXPECT_THAT(advice,
        ::testing::IsSupersetOf({
            std::pair { foreign, std::string("git worktree outside Vemra's folders") },
            std::pair { foreign_gone,
                std::string("registered worktree folder is missing; not Vemra's copy, so it stays registered (git "
                            "worktree prune if it "
                            "is gone for good)") },
        }));
    // Nothing of the plan is under another folder than the project's own.
    for (auto const& i : result.items)
        EXPECT_TRUE(i.path.starts_with(project() + "/.nestrel/")) << i.path;
    // A prune item (time 0) sorts first.
    ASSERT_FALSE(result.items.empty());
    EXPECT_EQ(result.items.front().kind, "prune");
}

TEST_F(Plan, OnlyCacheNamesCountAndStagedCopiesStayOut)
{
    auto copy = add_copy("caches");
    commit_in(copy, ".gitignore");
    // The rules are committed and merged, which keeps the copy clean. All five names are ignored,
    // so being ignored does not yet make a folder a cache.
    write(fs::path(copy) / ".gitignore", "node_modules/\ntarget/\n.venv/\nlogs/\n__pycache__/\n");
    repo.git_ok({ "add", "-A" }, copy);
    repo.git_ok({ "commit", "-q", "-m", "ignore" }, copy);
    repo.git_ok({ "merge", "-q", "nestrel/caches" });
    add_cache(copy, "node_modules");
    add_cache(copy, "target");
    add_cache(copy, "sub/__pycache__");
    add_cache(copy, ".venv");
    add_cache(copy, "logs");
    // At 3 days the copy is too young to go as a whole, so its caches are listed one by one.
    age(copy, 3);

    // At 30 days, only its place in the trash keeps this worktree out of the plan, not its age.
    auto staged = repo.path() / ".nestrel/trash/1700000000000-old";
    repo.git_ok({ "worktree", "add", "-q", "-b", "nestrel/old", staged.string() });
    age(staged.string(), 30);

    auto result = plan();
    std::vector<std::string> caches;
    for (auto const& i : result.items) {
        EXPECT_EQ(i.path.find("/.nestrel/trash/"), std::string::npos) << i.path;
        // Cuts off the copy's path and the slash after it, so "<copy>/sub/__pycache__" becomes
        // "sub/__pycache__".
        if (i.kind == "cache")
            caches.push_back(i.path.substr(copy.size() + 1));
    }
    // A cache below the top folder is found too, while .venv and logs are left out although git
    // ignores them.
    EXPECT_THAT(caches, ::testing::UnorderedElementsAre("node_modules", "target", "sub/__pycache__"));
    EXPECT_FALSE(kept(result, staged.string()));
}

TEST_F(Plan, ANestrelFolderThatIsALinkKeepsScratchAndFramesOut)
{
    TempFolder outside;
    write(outside.path() / "tmp/old.txt", "outside");
    age((outside.path() / "tmp/old.txt").string(), 5);
    // The link takes the place of the project's own folder, so no copy may be made before it.
    // Following it would bring the old file outside the project into the plan.
    fs::create_symlink(outside.path(), repo.path() / ".nestrel");
    auto result = plan();
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.kept.empty());
}
