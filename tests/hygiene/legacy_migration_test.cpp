// Task copies in the old location move into their projects with their task records; a second run
// finds nothing to do; a migration killed at any point leaves each copy whole in one of the two
// places, and the next migration puts it back or finishes it. Within one file system the move is a
// rename; across file systems (the project on a tmpfs) a copy that is compared before the original goes.

#include "hygiene/legacy_migration.h"
#include "support/git_repo.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tasks/live_tasks.h"
#include "worktrees/step_hook.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

void write(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string text_of(fs::path const& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The project in `tmp_base` (a tmpfs for moves across file systems), the home folder in /tmp.
class Legacy : public ::testing::TestWithParam<char const*> {
protected:
    Legacy()
        : m_home_env("HOME", m_home.path().string())
        , m_repo(make_repo(GetParam()))
    {
    }
    ~Legacy() override { worktrees::set_step_hook({}); }

    static std::unique_ptr<ostley::testing::GitRepo> make_repo(char const* tmp_base)
    {
        ScopedEnv tmp("TMPDIR", std::string(tmp_base));
        return std::make_unique<ostley::testing::GitRepo>();
    }

    fs::path old_location() const { return m_home.path() / ".nestrel/ostley/worktrees"; }
    std::string project() const { return m_repo->text(); }

    // An old-layout copy with a commit of its own, an ignored file and its task record beside it.
    std::string legacy_copy(std::string const& name)
    {
        auto path = old_location() / name;
        m_repo->git_ok({ "worktree", "add", "-q", "-b", "nestrel/" + name, path.string() });
        write(path / "work.txt", "work of " + name + "\n");
        m_repo->git_ok({ "add", "-A" }, path);
        m_repo->git_ok({ "commit", "-q", "-m", "work" }, path);
        write(old_location() / (name + ".task.json"), R"({"task_id":")" + name + R"("})");
        return path.string();
    }

    std::string dest_of(std::string const& name) const
    {
        return (m_repo->path() / ".nestrel/worktrees" / name).string();
    }

    // Whole at `folder`: registered with git there, its commit and files present, its record beside it.
    bool whole_at(std::string const& folder, std::string const& name)
    {
        auto listing = m_repo->git_ok({ "worktree", "list", "--porcelain" });
        return listing.find("worktree " + folder + "\n") != std::string::npos
            && text_of(fs::path(folder) / "work.txt") == "work of " + name + "\n"
            && m_repo->git({ "status", "--porcelain" }, folder).out.empty()
            && text_of(folder + ".task.json") == R"({"task_id":")" + name + R"("})";
    }

    bool migrate_killed_at(std::string const& step, std::string const& path)
    {
        pid_t pid = ::fork();
        if (pid == 0) {
            worktrees::set_step_hook([step](std::string_view reached) {
                if (reached == step)
                    ::raise(SIGKILL);
            });
            (void)hygiene_legacy_migrate(m_live, m_windows, { path });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    TempFolder m_home;
    ScopedEnv m_home_env;
    std::unique_ptr<ostley::testing::GitRepo> m_repo;
    tasks::LiveTasks m_live; // the test's own live tasks
    shell::Windows m_windows; // and its own windows, which show none of them
};

}

TEST_P(Legacy, CopiesMoveWithTheirRecordsAndASecondRunFindsNothing)
{
    auto movable = legacy_copy("abc");
    auto dirty = legacy_copy("dirty");
    write(fs::path(dirty) / "work.txt", "changed\n");
    write(fs::path(dirty) / "new.txt", "new\n");
    auto live = legacy_copy("live");
    write(fs::path(live) / "work.txt", "changed\n");
    tasks::LiveTask task;
    task.live = { "live", "p", project(), live, "nestrel/live", "worktree", "manual" };
    m_live.insert(std::move(task));
    auto taken = legacy_copy("taken");
    fs::create_directories(dest_of("taken"));
    write(old_location() / "stray-file.txt", "not a folder");
    fs::create_directories(old_location() / "clone/.git");

    auto preview = hygiene_legacy_preview(m_live, m_windows);
    ASSERT_EQ(preview.size(), 5u);
    struct Expected {
        std::string path;
        MoveState state;
        std::string detail;
    };
    std::vector<Expected> const expected {
        { movable, MoveState::Movable, "" },
        { (old_location() / "clone").string(), MoveState::Unregistered, "not a git worktree" },
        { dirty, MoveState::Dirty, "2 uncommitted files" },
        { live, MoveState::Live, "a task is using it" },
        { taken, MoveState::Conflict, dest_of("taken") + " already exists" },
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(preview[i].path, expected[i].path);
        EXPECT_EQ(preview[i].state, expected[i].state) << preview[i].path;
        EXPECT_EQ(preview[i].detail, expected[i].detail) << preview[i].path;
    }
    EXPECT_EQ(preview[0].repo, fs::canonical(m_repo->path()).string());
    EXPECT_EQ(preview[0].branch, "nestrel/abc");
    EXPECT_EQ(preview[0].dest, dest_of("abc"));
    EXPECT_EQ(preview[1].repo, std::nullopt);

    auto moved = hygiene_legacy_migrate(m_live, m_windows, { movable, dirty, live });
    ASSERT_EQ(moved.size(), 5u);
    EXPECT_EQ(moved[0].state, MoveState::Moved) << moved[0].detail;
    EXPECT_EQ(moved[0].moved_to, dest_of("abc"));
    EXPECT_EQ(moved[2].state, MoveState::Dirty);
    EXPECT_EQ(moved[3].state, MoveState::Live);
    EXPECT_TRUE(whole_at(dest_of("abc"), "abc"));
    EXPECT_FALSE(fs::exists(movable));
    EXPECT_FALSE(fs::exists(movable + ".task.json"));
    EXPECT_EQ(text_of(fs::path(dirty) / "new.txt"), "new\n");

    auto again = hygiene_legacy_migrate(m_live, m_windows, { movable });
    EXPECT_EQ(again.size(), 4u);
    for (auto const& item : again)
        EXPECT_NE(item.state, MoveState::Moved) << item.path;
}

TEST_P(Legacy, TheExaminationSaysWhyACopyStays)
{
    EXPECT_TRUE(hygiene_legacy_preview(m_live, m_windows).empty()) << "no old location yet";
    EXPECT_TRUE(hygiene_legacy_migrate(m_live, m_windows, {}).empty());

    // A project whose git folder lies elsewhere under another name.
    TempFolder other;
    m_repo->git_ok({ "init", "-q", "--separate-git-dir", (other.path() / "kept.git").string(),
        (other.path() / "kept").string() });
    m_repo->git_ok({ "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m",
                       "first" },
        other.path() / "kept");
    m_repo->git_ok({ "worktree", "add", "-q", (old_location() / "elsewhere").string() }, other.path() / "kept");
    // A copy moved into the old location by hand: git still registers it where it was made.
    auto made_at = (other.path() / "made-here").string();
    m_repo->git_ok({ "worktree", "add", "-q", "-b", "nestrel/moved", made_at });
    fs::create_directories(old_location());
    fs::rename(made_at, old_location() / "moved");
    auto one_change = legacy_copy("one");
    write(fs::path(one_change) / "work.txt", "changed\n");
    auto bare = legacy_copy("bare");
    fs::remove(bare + ".task.json");

    auto preview = hygiene_legacy_preview(m_live, m_windows);
    ASSERT_EQ(preview.size(), 4u);
    std::pair<MoveState, std::string> const expected[] = {
        { MoveState::Movable, "" },
        { MoveState::Unregistered, "its project was not found" },
        { MoveState::Unregistered, "not registered with its project" },
        { MoveState::Dirty, "1 uncommitted file" },
    };
    for (std::size_t i = 0; i < preview.size(); ++i) {
        EXPECT_EQ(preview[i].state, expected[i].first) << preview[i].path;
        EXPECT_EQ(preview[i].detail, expected[i].second) << preview[i].path;
    }

    // Without an old task record the copy moves and no record is made up for it.
    auto moved = hygiene_legacy_migrate(m_live, m_windows, { bare });
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0].state, MoveState::Moved) << moved[0].detail;
    EXPECT_TRUE(fs::exists(fs::path(dest_of("bare")) / "work.txt"));
    EXPECT_FALSE(fs::exists(dest_of("bare") + ".task.json"));
}

TEST_P(Legacy, KilledAtEachStepLeavesTheCopyWholeAndTheNextRunEndsTheMove)
{
    std::vector<std::string> steps { "legacy-noted", "legacy-record-placed", "legacy-moved", "legacy-task-file" };
    if (std::string(GetParam()) != "/tmp")
        steps = { "legacy-noted", "legacy-record-placed", "legacy-copied", "legacy-switched", "legacy-moved",
            "legacy-task-file" };
    int round = 0;
    for (auto const& step : steps) {
        SCOPED_TRACE(step);
        auto name = fmt::format("t{}", round++);
        auto path = legacy_copy(name);
        EXPECT_TRUE(migrate_killed_at(step, path));
        EXPECT_NE(whole_at(path, name), whole_at(dest_of(name), name)) << "whole in exactly one place";

        auto next = hygiene_legacy_migrate(m_live, m_windows, { path });
        EXPECT_TRUE(whole_at(dest_of(name), name));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(path + ".task.json"));
        for (auto const& entry : fs::directory_iterator(old_location()))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".vemra-moving")) << entry.path();
    }
    EXPECT_TRUE(hygiene_legacy_migrate(m_live, m_windows, {}).empty());
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Legacy, ::testing::Values("/tmp", "/dev/shm"));
