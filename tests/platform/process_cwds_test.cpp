// The process scans read other processes' /proc entries, which vanish whenever those processes end,
// and tell who works inside a folder from each process's working folder link and stat line.

#include "platform/process_cwds.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ostley;

// Git runs of this program's own start and end in the folder all through the scans: one that ends
// between the scan's look at its working folder and the read of its stat file is passed over,
// neither thrown out of the scan nor taken for someone working there (a merge looks for the owner of
// git's lock, and a clean-up for users of a copy, while its own git runs come and go).
TEST(ProcessScans, GitRunsEndingWhileTheyAreReadArePassedOver)
{
    TempFolder folder;
    std::atomic<bool> done = false;
    std::vector<std::thread> churn;
    for (int i = 0; i < 3; ++i) {
        churn.emplace_back([&] {
            while (!done) {
                pid_t pid = ::fork();
                if (pid == 0) {
                    ::prctl(PR_SET_NAME, "git");
                    if (::chdir(folder.path().c_str()) != 0)
                        ::_exit(1);
                    ::usleep(200);
                    ::_exit(0);
                }
                if (pid > 0)
                    ::waitpid(pid, nullptr, 0);
            }
        });
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int scans = 0;
    int taken_for_users = 0;
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_NO_THROW((void)platform::earliest_process_start("git", { folder.path() }));
        try {
            taken_for_users += platform::process_cwd_within(folder.path()) == platform::CwdAnswer::Inside;
        } catch (std::exception const& error) {
            ADD_FAILURE() << error.what();
        }
        ++scans;
    }
    done = true;
    for (auto& thread : churn)
        thread.join();
    EXPECT_GT(scans, 0);
    EXPECT_EQ(taken_for_users, 0) << "of " << scans << " scans";
}

using ostley::platform::CwdAnswer;
using ostley::platform::process_cwd_within;
namespace fs = std::filesystem;

namespace {

struct Process {
    std::string pid;
    std::string command;
    std::string parent;
    std::string where; // "copy", "copy/src" or "elsewhere", below the table's folder; "" for none;
                       // "closed" for a link that cannot be read
    unsigned long flags = 4194304;
    std::string program = ""; // what its exe link names, below the table's folder; "" for none
};

// A process table with the given processes, beside the folders they work in.
struct Table {
    TempFolder temp;
    fs::path proc = temp.path() / "proc";
    fs::path copy = temp.path() / "copy";

    explicit Table(std::vector<Process> const& processes)
    {
        fs::create_directories(copy / "src");
        fs::create_directories(temp.path() / "elsewhere");
        fs::create_directories(proc);
        std::ofstream(proc / "stat") << "cpu  1 2 3 4\nbtime 1700000000\n";
        // This program runs "program".
        fs::create_directories(proc / std::to_string(::getpid()));
        fs::create_symlink(temp.path() / "program", proc / std::to_string(::getpid()) / "exe");
        for (auto const& p : processes) {
            fs::create_directories(proc / p.pid);
            // A process that is ending has no working folder left to read.
            if (p.where == "closed")
                std::ofstream(proc / p.pid / "cwd") << ""; // not a link: reading it fails, as a closed one does
            else if (!p.where.empty())
                fs::create_symlink(temp.path() / p.where, proc / p.pid / "cwd");
            if (!p.program.empty())
                fs::create_symlink(temp.path() / p.program, proc / p.pid / "exe");
            std::ofstream(proc / p.pid / "comm") << p.command << "\n";
            std::ofstream(proc / p.pid / "stat") << p.pid << " (" << p.command << ") S " << p.parent << " 1 1 0 -1 " << p.flags << " 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n";
            std::ofstream(proc / p.pid / "status") << "Name:\t" << p.command << "\nUid:\t" << ::geteuid() << "\t" << ::geteuid() << "\n";
        }
    }
};

}

TEST(ProcessCwds, CountsEveryoneInsideButThisProgramsOwnGitRuns)
{
    auto self = std::to_string(::getpid());
    struct Case {
        char const* what;
        Process process;
        CwdAnswer answer;
    };
    Case const cases[] = {
        { "a shell in the copy", { "200", "bash", "1", "copy" }, CwdAnswer::Inside },
        { "an agent the program started, in a folder of the copy", { "201", "node", self, "copy/src" }, CwdAnswer::Inside },
        { "the user's own git in the copy", { "202", "git", "1", "copy" }, CwdAnswer::Inside },
        { "a git that another git started", { "203", "git", "999999", "copy" }, CwdAnswer::Inside },
        { "the program's own git run, looking at the copy", { "204", "git", self, "copy" }, CwdAnswer::None },
        // Started in the copy's folder, a run takes a moment to begin git, and runs the program until then
        // under the name of the thread that started it.
        { "the program's own run before it begins git", { "208", "pool-3", self, "copy", 4194304, "program" }, CwdAnswer::None },
        { "a child of someone else's still running this program", { "209", "pool-3", "1", "copy", 4194304, "program" }, CwdAnswer::Inside },
        { "an agent the program started, once it runs node", { "210", "node", self, "copy", 4194304, "node" }, CwdAnswer::Inside },
        { "a shell elsewhere", { "205", "bash", "1", "elsewhere" }, CwdAnswer::None },
        // A process of the user's whose folder cannot be read may be working in the copy.
        { "a process of the user's that cannot be read", { "206", "bash", "1", "closed" }, CwdAnswer::Unknown },
        // A kernel thread (PF_KTHREAD) works in no user's folder, whether or not its link can be read:
        // some systems close the links of kdevtmpfs and the like even to root.
        { "a kernel thread that cannot be read", { "207", "kdevtmpfs", "2", "closed", 0x208040 }, CwdAnswer::None },
    };
    for (auto const& c : cases) {
        Table table({ c.process });
        EXPECT_EQ(process_cwd_within(table.copy, table.proc), c.answer) << c.what;
    }
    // The program's git beside a shell: the shell still counts.
    Table both({ { "300", "git", self, "copy" }, { "301", "bash", "1", "copy/src" } });
    EXPECT_EQ(process_cwd_within(both.copy, both.proc), CwdAnswer::Inside);
}

// Whether a git works in the project: one that started before git's lock was made may be the one
// that made it, and the lock is then left alone.
TEST(ProcessCwds, FindsTheGitsThatWorkInTheFolderAndNoOthers)
{
    double const started = 1700000000 + 100.0 / double(::sysconf(_SC_CLK_TCK));
    struct Case {
        char const* what;
        Process process;
        std::optional<double> start;
    };
    Case const cases[] = {
        { "a git in the copy", { "200", "git", "1", "copy" }, started },
        { "one of git's own programs in a folder of the copy", { "201", "git-upload-pack", "1", "copy/src" }, started },
        { "a git elsewhere", { "202", "git", "1", "elsewhere" }, std::nullopt },
        { "a git that is ending and has let its working folder go", { "203", "git", "1", "" }, std::nullopt },
        { "a shell in the copy", { "204", "bash", "1", "copy" }, std::nullopt },
    };
    for (auto const& c : cases) {
        Table table({ c.process });
        EXPECT_EQ(platform::earliest_process_start("git", { table.copy }, table.proc), c.start) << c.what;
    }
}
