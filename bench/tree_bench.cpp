// The project tree and the indexer's source walk over a large project, side by side with ripgrep's
// and git's listings of the same tree: 100,000 files in 5,000 folders, with a .gitignore and a
// .nestrelignore. Each figure is the median of five warm runs; memory is this process's peak.
// Run: build-bench/bench/bench_tree [--keep]
#include "analysis/ignore_rules.h"
#include "analysis/project_tree.h"
#include "analysis/source_walk.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace ostley;
namespace fs = std::filesystem;

namespace {

constexpr int top_folders = 50;
constexpr int folders_each = 100; // 50 × 100 = 5,000 folders
constexpr int files_each = 20; // 100,000 files
constexpr int runs = 5;

void write(fs::path const& path, std::string const& text)
{
    std::ofstream(path) << text;
}

// Every folder holds a Markdown note, JSON and text files and a log that .gitignore drops; every
// other folder a Python source, every tenth a TypeScript one. Ten folders are ignored by
// .nestrelignore, ten by .gitignore.
std::vector<std::string> make_tree(fs::path const& root)
{
    write(root / ".gitignore", "*.log\nbuild/\n");
    write(root / ".nestrelignore", "generated/\n*.tmp\n");
    // Starts with the root entry and ends at 5,033 entries: the root, 5,000 leaf folders, and the
    // 32 folders directly under the root that the last loop adds.
    std::vector<std::string> folders { "" };
    int sources = 0;
    for (int top = 0; top < top_folders; ++top) {
        // The first two digits pick the ignore rule: 7 gives generated/t07, 12 gives build/t12, 33
        // gives a plain t33. That leaves 30 top folders that no folder rule touches.
        auto top_name = top < 10 ? fmt::format("generated/t{:02}", top) : top < 20 ? fmt::format("build/t{:02}", top) : fmt::format("t{:02}", top);
        for (int sub = 0; sub < folders_each; ++sub) {
            auto rel = fmt::format("{}/s{:03}", top_name, sub);
            auto folder = root / rel;
            fs::create_directories(folder);
            folders.push_back(rel);
            // Runs from 0 to 4,999 without repeats, so the parity test yields 2,500 Python files
            // and the test by ten 500 TypeScript ones. Folder 10 gets both; folder 11 gets
            // neither, and its slots 0 and 1 fall through to data_00.txt and data_01.json, which
            // keeps every folder at 20 files.
            int index = top * folders_each + sub;
            for (int file = 0; file < files_each; ++file) {
                std::string name;
                if (file == 0 && index % 2 == 0) {
                    name = fmt::format("mod_{}.py", index);
                    ++sources;
                } else if (file == 1 && index % 10 == 0) {
                    name = fmt::format("view_{}.ts", index);
                } else if (file == 2) {
                    name = "notes.md";
                } else if (file == 3) {
                    name = "run.log";
                } else {
                    name = fmt::format("data_{:02}.{}", file, file % 2 ? "json" : "txt");
                }
                write(folder / name, fmt::format("# {} {}\nvalue = {}\n", rel, name, file));
            }
        }
    }
    // Not recursive: it picks up generated, build and t20 to t49, which create_directories made
    // only as parents. It runs before `git init`, so .git is not among them.
    for (auto const& entry : fs::directory_iterator(root))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    fmt::print("tree: {} folders listed by the explorer run, {} Python sources\n", folders.size(), sources);
    return folders;
}

// The middle of the sorted times is index 5 / 2 = 2, which is the true median only while runs is
// odd. One slow run, such as the first, sorts to the end and is not the figure reported.
double median_ms(std::function<void()> const& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::sort(times);
    return times[runs / 2];
}

// Returns the number of newlines in the output, one per listed path. The setup commands use it too
// and ignore the count. When timed, the figure includes starting the process and capturing its
// output.
std::size_t run_listing(fs::path const& root, std::string program, std::vector<std::string> args)
{
    platform::SpawnSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.cwd = root.string();
    spec.env = platform::current_environment();
    auto captured = platform::run_capture(spec);
    if (!captured || captured->exit_code != 0) {
        fmt::print(stderr, "{} failed\n", spec.program);
        std::exit(1);
    }
    return static_cast<std::size_t>(std::ranges::count(captured->out, '\n'));
}

// RUSAGE_SELF leaves out the git and rg child processes. The value is a high-water mark since
// process start, so building the tree counts too; Linux reports it in KiB.
long peak_rss_kib()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}

int main(int argc, char** argv)
{
    bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    // A mutable string, because mkdtemp replaces the X's in place and the result is read back from
    // it.
    std::string pattern = (fs::temp_directory_path() / "ostley-tree-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path root = fs::canonical(pattern);
    auto folders = make_tree(root);
    // The repository must exist before rg is timed, since rg by default applies .gitignore only
    // inside one.
    run_listing(root, "git", { "init", "-q" });
    run_listing(root, "git", { "add", "-A" });
    run_listing(root, "git", { "-c", "user.name=bench", "-c", "user.email=bench@invalid", "commit", "-qm", "tree" });

    // The counts differ by design: git and rg know nothing of .nestrelignore, so they still list
    // the files under generated/.
    std::size_t rg_files = 0, git_files = 0, walked = 0, listed = 0;
    double rg = median_ms([&] { rg_files = run_listing(root, "rg", { "--files" }); });
    double git = median_ms([&] { git_files = run_listing(root, "git", { "ls-files" }); });
    // Reading the ignore rules is inside the timed body, so the walk pays for it on each run.
    double walk = median_ms([&] {
        auto guard = analysis::read_nestrelignore(root.string());
        walked = analysis::walk_source_files(*guard).files.size();
    });
    double root_tree = median_ms([&] { (void)analysis::list_project_dir(root.string(), ""); });
    double every_folder = median_ms([&] {
        // Reset on each run; otherwise the total would add up over all five.
        listed = 0;
        for (auto const& folder : folders)
            if (auto tree = analysis::list_project_dir(root.string(), folder))
                listed += tree->entries.size();
    });

    fmt::print("{:<44} {:>10} {:>10}\n", "", "median ms", "entries");
    fmt::print("{:<44} {:>10.1f} {:>10}\n", "rg --files", rg, rg_files);
    fmt::print("{:<44} {:>10.1f} {:>10}\n", "git ls-files", git, git_files);
    fmt::print("{:<44} {:>10.1f} {:>10}\n", "source walk (indexer)", walk, walked);
    fmt::print("{:<44} {:>10.2f} {:>10}\n", "project_tree of the root", root_tree, "");
    fmt::print("{:<44} {:>10.1f} {:>10}\n", fmt::format("project_tree of all {} folders", folders.size()), every_folder, listed);
    // Targets are only printed; missing one does not change the exit code.
    fmt::print("source walk / rg --files: {:.2f} (target <= 1.5)\n", walk / rg);
    fmt::print("peak memory of this process: {:.1f} MB (target <= 100)\n", static_cast<double>(peak_rss_kib()) / 1024.0);

    if (keep) {
        fmt::print("tree kept at {}\n", root.string());
    } else {
        // With an error code, a failed removal does not throw and the benchmark still returns 0.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return 0;
}
