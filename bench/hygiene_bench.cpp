// The cleanup plan of a project with 50 task copies of 5,000 files each (1,000 of them in an
// ignored node_modules), against `du -sb` over the same copies, side by side: a third of the copies
// are finished (removable as a whole), a third finished but young (only their caches go), a third
// hold unmerged work (kept). Reports the wall time of each, best of three with a warm cache, their
// ratio, and the process's peak resident memory.
// Run: build-bench/bench/bench_hygiene [copies] [files per copy]
#include "hygiene/cleanup_context.h"
#include "hygiene/cleanup_plan.h"
#include "bench_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostley;
namespace fs = std::filesystem;
using bench::run_or_exit;
using bench::write_file;

namespace {

double seconds_since_epoch()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sets both the access and the modification time of this one path; files below it keep theirs, and
// a symbolic link would be changed itself, not its target.
void age(fs::path const& path, double days)
{
    auto at = static_cast<time_t>(seconds_since_epoch() - days * 86'400);
    timespec times[2] { { at, 0 }, { at, 0 } };
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The minimum of three runs is the one least disturbed by other load, and the steady clock keeps a
// system time change out of it.
template<typename F> double best_of_three(F const& work)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}

int main(int argc, char** argv)
{
    int copies = argc > 1 ? std::atoi(argv[1]) : 50;
    int files = argc > 2 ? std::atoi(argv[2]) : 5000;
    int cached = files / 5;
    // Taken by subtraction so the two counts add up to the total: 5,000 gives 1,000 and 4,000,
    // while 5,003 gives 1,000 and 4,003.
    int tracked = files - cached;

    char pattern[] = "/tmp/ostley-hygiene-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::path home = root / "home";
    fs::path project = root / "project";
    // The environment is set before the first git command, so that git processes inheriting it
    // skip the user's and the system's configuration and date their commits 40 days back.
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_COMMITTER_DATE",
        fmt::format("@{} +0000", static_cast<long>(seconds_since_epoch() - 40 * 86'400)).c_str(), 1);

    fmt::print("setting up {} copies of {} files ({} tracked, {} in node_modules) in {}\n", copies, files, tracked,
        cached, root.string());
    fs::create_directories(project);
    run_or_exit({ "git", "init", "-q", "-b", "main" }, project);
    run_or_exit({ "git", "config", "user.name", "bench" }, project);
    run_or_exit({ "git", "config", "user.email", "bench@example.invalid" }, project);
    // Committed with the project, so each worktree ignores its node_modules and the later `git add
    // -A` in a copy stages only work.txt.
    write_file(project / ".gitignore", "node_modules/\n");
    for (int i = 0; i < tracked; ++i)
        write_file(project / fmt::format("src/d{}/f{}.txt", i % 40, i), fmt::format("file {} of the project\n", i));
    run_or_exit({ "git", "add", "-A" }, project);
    // A commit must exist before the loop below, since each new worktree branch starts from it.
    run_or_exit({ "git", "commit", "-q", "-m", "project" }, project);

    std::vector<std::string> folders;
    for (int c = 0; c < copies; ++c) {
        auto copy = project / ".nestrel/worktrees" / fmt::format("t{}", c);
        run_or_exit({ "git", "worktree", "add", "-q", "-b", fmt::format("nestrel/t{}", c), copy.string() }, project);
        for (int i = 0; i < cached; ++i)
            write_file(copy / fmt::format("node_modules/p{}/f{}.js", i % 50, i), "module.exports = 1;\n");
        // This commit is on the copy's own branch and never reaches main. With 50 copies,
        // remainders 0 and 1 get 17 each and remainder 2 gets 16.
        if (c % 3 == 2) {
            write_file(copy / "work.txt", "unmerged work\n");
            run_or_exit({ "git", "add", "-A" }, copy);
            run_or_exit({ "git", "commit", "-q", "-m", "work" }, copy);
        }
        // Must follow the writes above, because creating an entry in the folder would set its
        // modification time back to now.
        age(copy, c % 3 == 1 ? 3 : 20);
        folders.push_back(copy.string());
    }

    auto context = hygiene::cleanup_context(std::nullopt);
    // Answers each query with an empty optional, so no pull request data enters the plan or its
    // timing.
    auto no_pulls = [](fs::path const&) { return std::optional<hygiene::OpenPullRequests>(); };
    std::vector<std::string> du { "du", "-sb" };
    du.insert(du.end(), folders.begin(), folders.end());
    run_or_exit(du, root); // warms the cache

    hygiene::CleanupPlan plan;
    // Each run overwrites the plan, and the counts below come from the last one.
    double plan_time = best_of_three([&] { plan = hygiene::cleanup_plan(project.string(), {}, context, no_pulls); });
    // Includes starting the du process, not only its walk over the folders.
    double du_time = best_of_three([&] { run_or_exit(du, root); });

    std::size_t worktrees = 0, caches = 0;
    // The right side adds 1 for the two counted kinds and 0 for others, which would otherwise land
    // in caches.
    for (auto const& item : plan.items)
        (item.kind == "worktree" ? worktrees : caches) += item.kind == "worktree" || item.kind == "cache";
    // Covers this process alone, without du or git, and its peak includes the setup. Linux gives
    // it in kilobytes, so 51,200 prints as 50.0 MB.
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    fmt::print("plan: {} worktree items, {} cache items, {} kept\n", worktrees, caches, plan.kept.size());
    fmt::print("cleanup plan  {:8.3f} s\n", plan_time);
    fmt::print("du -sb        {:8.3f} s\n", du_time);
    fmt::print("ratio         {:8.2f} (target <= 1.3)\n", plan_time / du_time);
    fmt::print("peak memory   {:8.1f} MB (target <= 100)\n", double(usage.ru_maxrss) / 1024.0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
