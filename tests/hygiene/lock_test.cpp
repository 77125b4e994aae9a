// The hygiene lock keeps two clean-ups of one project apart, across processes, and a stale lock is
// taken over by exactly one of the processes that find it.

#include "hygiene/lock.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ostley;
using namespace ostley::hygiene;
namespace fs = std::filesystem;

namespace {

fs::path lock_file(TempFolder const& project)
{
    return project.path() / ".nestrel/hygiene.lock";
}

// Leaves a lock file that no process holds, dated age_seconds back. A negative age dates it in the
// future, so -60 gives a file a minute ahead of the clock.
void plant_lock(TempFolder const& project, double age_seconds)
{
    fs::create_directories(project.path() / ".nestrel");
    std::ofstream(lock_file(project)) << "";
    auto at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - age_seconds;
    // utimensat wants whole seconds and nanoseconds apart. For 1700000000.25 the cast keeps
    // 1700000000 and the fraction becomes 250000000 ns. Taking the fraction with floor keeps it
    // below one second, as the call requires.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(at);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((at - std::floor(at)) * 1e9);
    ::utimensat(AT_FDCWD, lock_file(project).c_str(), times, 0);
}

std::string text_of(fs::path const& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The inode tells a file that was left alone from one made anew at the same path, which a check of
// the path or the text could miss.
ino_t inode_of(fs::path const& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

}

TEST(HygieneLock, TakenHeldAndReleased)
{
    TempFolder project;
    {
        auto lock = HygieneLock::take(project.path());
        ASSERT_TRUE(lock) << lock.error().message;
        auto record = text_of(lock_file(project));
        EXPECT_TRUE(record.starts_with(R"({"at":)")) << record;
        // In the format string {} takes the pid and the doubled brace gives one literal brace, so
        // pid 123 is looked for as "pid":123 with the object's end right behind it. That pins the
        // pid as the last member.
        EXPECT_NE(record.find(fmt::format(R"("by":"ostley","pid":{}}})", ::getpid())), std::string::npos) << record;
        EXPECT_TRUE(record.ends_with("}\n"));
        // The holder's own process is refused as well, so two clean-ups on threads of one program
        // are kept apart too.
        auto second = HygieneLock::take(project.path());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "another clean-up is running");
    }
    // The first lock went out of scope at the brace above, and its destructor has to remove the
    // file.
    EXPECT_FALSE(fs::exists(lock_file(project)));
    EXPECT_TRUE(HygieneLock::take(project.path()));
}

TEST(HygieneLock, StalenessByAge)
{
    struct Case {
        double age;
        bool taken;
    };
    // The limit lies between 899.5 and 901 seconds. The lower case leaves half a second for the
    // time that passes between planting and taking. A file dated in the future counts as fresh, so
    // a clock set back does not make a lock stale.
    Case const cases[] = { { 10, false }, { 899.5, false }, { 901, true }, { -60, false }, { 100'000, true } };
    for (auto const& c : cases) {
        TempFolder project;
        plant_lock(project, c.age);
        auto lock = HygieneLock::take(project.path());
        EXPECT_EQ(bool(lock), c.taken) << c.age;
        if (lock)
            EXPECT_NE(text_of(lock_file(project)).find(fmt::format(R"("pid":{})", ::getpid())), std::string::npos);
        else
            EXPECT_EQ(lock.error().message, "another clean-up is running");
    }
}

TEST(HygieneLock, ReleaseLeavesALockItDidNotMake)
{
    TempFolder project;
    auto lock = HygieneLock::take(project.path());
    ASSERT_TRUE(lock);
    // Someone replaced the file meanwhile (by hand, or a tool that honours only the file).
    fs::remove(lock_file(project));
    // Same path, but a different file from the one the lock made. Release has to notice this and
    // not delete by path alone, or it would remove somebody else's lock.
    std::ofstream(lock_file(project)) << "theirs";
    auto theirs = inode_of(lock_file(project));
    lock->release();
    ASSERT_TRUE(fs::exists(lock_file(project)));
    EXPECT_EQ(inode_of(lock_file(project)), theirs);
}

TEST(HygieneLock, HeartbeatKeepsTheFileFresh)
{
    TempFolder project;
    // The second argument shortens the heartbeat to 50 ms, so the 300 ms sleep below leaves room
    // for several beats.
    auto lock = HygieneLock::take(project.path(), std::chrono::milliseconds(50));
    ASSERT_TRUE(lock);
    // Second 1000 of the epoch is far in the past, so a later modification time can only come from
    // a beat after this point.
    timespec past[2] { { 1000, 0 }, { 1000, 0 } };
    ::utimensat(AT_FDCWD, lock_file(project).c_str(), past, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    struct stat info { };
    ::stat(lock_file(project).c_str(), &info);
    EXPECT_GT(info.st_mtim.tv_sec, 1000);
}

TEST(HygieneLock, AHolderThatLivesIsNeverTakenForStale)
{
    TempFolder project;
    auto lock = HygieneLock::take(project.path());
    ASSERT_TRUE(lock);
    // The clock says the holder is long gone, but it still holds its flock.
    timespec past[2] { { 1000, 0 }, { 1000, 0 } };
    ::utimensat(AT_FDCWD, lock_file(project).c_str(), past, 0);
    pid_t pid = ::fork();
    // The child answers 0 when it was refused and 1 when it got the lock. _exit runs no
    // destructors, so the child's inherited copy of the parent's lock object cannot release the
    // lock on the way out.
    if (pid == 0)
        ::_exit(HygieneLock::take(project.path()) ? 1 : 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Processes started together, each answering 1 when it took the lock; the winner keeps it a while.
static int processes_taking(TempFolder const& project, int count)
{
    // The pipe is a starting gate. Nothing is ever written to it; each child blocks in read until
    // the last write end is closed. That is why a child first closes its own copy, without which
    // the read would never end.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[1]);
            char go = 0;
            (void)!::read(ready[0], &go, 1);
            auto lock = HygieneLock::take(project.path());
            bool won = bool(lock);
            if (won) {
                // The winner holds on long enough for slow children to try and be refused. If it
                // let go at once, a late child could take the free lock fairly and the count would
                // be 2.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                // Released by hand because _exit skips the destructor, and the callers check that
                // the file is gone afterwards.
                lock->release();
            }
            ::_exit(won ? 1 : 0);
        }
        children.push_back(pid);
    }
    ::close(ready[0]);
    ::close(ready[1]); // every child reads end-of-file at once
    int winners = 0;
    for (auto pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit code is the child's count of wins, so the sum is the number of winners. A child
        // ended by a signal adds nothing.
        winners += WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    return winners;
}

TEST(HygieneLock, ProcessesRacingForTheLock)
{
    for (int round = 0; round < 5; ++round) {
        TempFolder fresh;
        EXPECT_EQ(processes_taking(fresh, 6), 1) << "no lock, round " << round;
        EXPECT_FALSE(fs::exists(lock_file(fresh)));
        TempFolder stale;
        // 2000 seconds is past the age limit, so all six children may find the same stale file;
        // taking it over must still let just one through.
        plant_lock(stale, 2000);
        EXPECT_EQ(processes_taking(stale, 6), 1) << "stale lock, round " << round;
        EXPECT_FALSE(fs::exists(lock_file(stale)));
    }
}

TEST(HygieneLock, AHolderKilledLeavesALockTheNextTakerTakesAtOnce)
{
    TempFolder project;
    int taken[2];
    ASSERT_EQ(::pipe(taken), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child reports through the pipe once its take has returned, so the parent does not
        // test the lock too early. It then pauses with the lock held until it is killed.
        auto lock = HygieneLock::take(project.path());
        char done = lock ? 'y' : 'n';
        (void)!::write(taken[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(taken[1]);
    char done = 0;
    // The parent has closed its own write end, so a child that dies before reporting gives
    // end-of-file and a failed assertion here, not a hang.
    ASSERT_EQ(::read(taken[0], &done, 1), 1);
    ::close(taken[0]);
    ASSERT_EQ(done, 'y');
    // Held while its holder lives, however fresh.
    auto while_alive = HygieneLock::take(project.path());
    ASSERT_FALSE(while_alive);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // SIGKILL leaves no chance to clean up, so the file stays behind, while the kernel drops the
    // flock with the process. The waitpid before this makes sure the process has ended.
    ASSERT_TRUE(fs::exists(lock_file(project)));
    // The file is only moments old, far below the age limit, so here the vanished holder decides
    // and not the age.
    auto after = HygieneLock::take(project.path());
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_NE(text_of(lock_file(project)).find(fmt::format(R"("pid":{})", ::getpid())), std::string::npos);
}
