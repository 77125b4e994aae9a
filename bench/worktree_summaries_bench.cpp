// The safe copies' answer for a big project: `worktree_summaries_of` over a project with 200 task
// copies (real git worktrees on task branches) and 50 other branches, three runs, each beside the
// floor of the same run (the copies' listing and one `git status` per copy, run side by side), the
// cost of starting as many git processes alone, and the load average.
// Two projects: one whose copies each hold an uncommitted new file (as the project page bench
// builds them), and one whose copies each made a commit while the project moved on by one commit of
// its own, so that every copy's branch has diverged from the project's.
// Run: build/bench/bench_worktree_summaries [copies] [branches]
#include "bench_support.h"
#include "base/parallel.h"
#include "worktrees/git_runner.h"
#include "worktrees/worktree_list.h"
#include "worktrees/wt_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace ostley;
namespace fs = std::filesystem;
using bench::run_or_exit;
using bench::write_file;

namespace {

// The first three fields of /proc/loadavg.
std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

}

namespace {

void commit(fs::path const& folder, std::string const& message)
{
    run_or_exit({ "git", "add", "-A" }, folder);
    run_or_exit({ "git", "commit", "-q", "-m", message }, folder);
}

fs::path make_project(fs::path const& root, std::string const& name, int copies, int branches, bool committed)
{
    auto project = root / name;
    fs::create_directories(project);
    run_or_exit({ "git", "init", "-q", "-b", "main" }, project);
    write_file(project / "src/app.txt", "one\ntwo\nthree\n");
    commit(project, "start");
    for (int i = 0; i < branches; ++i)
        run_or_exit({ "git", "branch", fmt::format("feature-{:02}", i) }, project);
    write_file(project / ".git/info/exclude", ".nestrel/\n");
    for (int i = 0; i < copies; ++i) {
        auto task = fmt::format("bench{:03}", i);
        auto copy = project / ".nestrel/worktrees" / task;
        run_or_exit({ "git", "worktree", "add", "-q", "-b", "nestrel/" + task, copy.string() }, project);
        write_file(copy / fmt::format("file{}.txt", i), fmt::format("copy {}\n", i));
        if (committed)
            commit(copy, fmt::format("task {}", i));
        write_file(fs::path(copy.string() + ".task.json"),
            fmt::format(R"({{"task_id": "{}", "prompt": "Bench task number {}", "status": "done", "tests_passed": null, "updated": 0}})", task, i));
    }
    if (committed) {
        write_file(project / "src/app.txt", "one\ntwo\nthree\nfour\n");
        commit(project, "the project moves on");
    }
    return project;
}

// The least git work any answer needs: the copies' listing, then one `git status` in each copy, run
// as many at once as the summaries run theirs, through the same runner.
void floor_runs(fs::path const& project)
{
    auto listing = worktrees::git_status_output(project.string(), { "worktree", "list", "--porcelain" });
    auto copies = worktrees::parse_nestrel_worktrees(listing ? listing->second : "");
    for_each_index_parallel(copies.size(), worktrees::summary_git_runs_at_once,
        [&](std::size_t i) { worktrees::git_status_output(copies[i].path, { "status", "--porcelain" }); });
}

// What starting that many git processes costs on this machine, before git does any work: one
// `git --version` per copy, as many at once, through the same runner.
void start_runs(fs::path const& project, std::size_t copies)
{
    for_each_index_parallel(copies, worktrees::summary_git_runs_at_once,
        [&](std::size_t) { worktrees::git_status_output(project.string(), { "--version" }); });
}

double milliseconds_of(auto&& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void measure(std::string const& what, fs::path const& project, std::size_t copies)
{
    std::vector<double> times;
    std::vector<double> floors;
    std::vector<double> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(milliseconds_of([&] { start_runs(project, copies); }));
        floors.push_back(milliseconds_of([&] { floor_runs(project); }));
        std::size_t count = 0;
        times.push_back(milliseconds_of([&] { count = worktrees::worktree_summaries_of(project.string()).size(); }));
        if (count != copies) {
            fmt::print(stderr, "{}: {} summaries, expected {}\n", what, count, copies);
            std::exit(1);
        }
    }
    fmt::print("{}: runs {:.0f} / {:.0f} / {:.0f} ms; floor (worktree list + one status per copy, {} at once) "
               "{:.0f} / {:.0f} / {:.0f} ms; load {}\n",
        what, times[0], times[1], times[2], worktrees::summary_git_runs_at_once, floors[0], floors[1], floors[2], load_average());
    std::ranges::sort(times);
    std::ranges::sort(floors);
    std::ranges::sort(starts);
    fmt::print("  median {:.0f} ms (worst {:.0f} ms) against a floor of {:.0f} ms: {:.2f} x; starting {} git processes alone "
               "(`git --version`, {} at once) {:.0f} ms\n",
        times[1], times[2], floors[1], times[1] / floors[1], copies, worktrees::summary_git_runs_at_once, starts[1]);
}

}

int main(int argc, char** argv)
{
    int copies = argc > 1 ? std::atoi(argv[1]) : 200;
    int branches = argc > 2 ? std::atoi(argv[2]) : 50;

    char pattern[] = "/tmp/ostley-summaries-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_AUTHOR_NAME", "bench", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "bench@example.invalid", 1);
    ::setenv("GIT_COMMITTER_NAME", "bench", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "bench@example.invalid", 1);

    fmt::print("setting up two projects of {} task copies and {} branches in {}\n", copies, branches, root.string());
    auto fresh = make_project(root, "fresh", copies, branches, false);
    auto diverged = make_project(root, "diverged", copies, branches, true);
    fmt::print("load before: {}", run_or_exit({ "uptime" }, root));
    measure(fmt::format("worktree_summaries, {} copies with an uncommitted file", copies), fresh, std::size_t(copies));
    measure(fmt::format("worktree_summaries, {} copies with a commit, project moved on", copies), diverged, std::size_t(copies));
    fmt::print("load after:  {}", run_or_exit({ "uptime" }, root));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
