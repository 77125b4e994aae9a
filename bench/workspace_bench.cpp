// The workspace map of 40 repositories of 2,000 files each, side by side with `git -C <repo>
// ls-files` over the same repositories. "Cold" is the first map of the process, its cache empty
// (the files are in the page cache: the tree was just read once); "warm" the median of five maps
// after it, with the application's cache. Each git figure is the median of five runs.
// Run: build-bench/bench/bench_workspace [--keep]
#include "analysis/workspace_cache.h"
#include "analysis/workspace_map.h"
#include "bench_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

using namespace ostley;
namespace fs = std::filesystem;
using bench::run_or_exit;

namespace {

constexpr int repositories = 40;
constexpr int files_each = 2000;
constexpr int runs = 5;

// Repository i depends on the package of repository i-1 and names its neighbour's address.
void make_workspace(fs::path const& root)
{
    for (int r = 0; r < repositories; ++r) {
        auto repo = root / fmt::format("repo{:02}", r);
        for (int f = 0; f < files_each; ++f) {
            auto folder = repo / fmt::format("src/m{:02}", f / 100);
            fs::create_directories(folder);
            std::ofstream(folder / fmt::format("f{:04}.{}", f, f % 3 == 0 ? "py" : f % 3 == 1 ? "ts" : "md")) << "line one\nline two\n";
        }
        std::ofstream(repo / "package.json") << fmt::format(R"({{"name":"pkg-{:02}","dependencies":{{"pkg-{:02}":"1"}}}})", r, r ? r - 1 : 0);
        std::ofstream(repo / ".env.example") << fmt::format("APP_URL=http://localhost:{}\nAPI_URL=http://localhost:{}\n", 3000 + r, 3000 + (r + 1) % repositories);
        std::ofstream(repo / "README.md") << "# Repo\n\nOne of the workspace's repositories.\n";
        run_or_exit({ "git", "init", "-q" }, repo);
        run_or_exit({ "git", "add", "-A" }, repo);
        run_or_exit({ "git", "-c", "user.name=bench", "-c", "user.email=bench@invalid", "commit", "-qm", "start" }, repo);
    }
}

double time_ms(std::function<void()> const& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median_ms(std::function<void()> const& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(time_ms(body));
    std::ranges::sort(times);
    return times[runs / 2];
}

}

int main(int argc, char** argv)
{
    bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    std::string pattern = (fs::temp_directory_path() / "ostley-workspace-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    fs::path root = fs::canonical(pattern);
    make_workspace(root);

    auto git_listing = [&] {
        for (int r = 0; r < repositories; ++r)
            run_or_exit({ "git", "-C", (root / fmt::format("repo{:02}", r)).string(), "ls-files" });
    };
    std::size_t links = 0;
    auto map = [&] {
        auto text = analysis::build_workspace_map(root.string());
        if (!text) {
            fmt::print(stderr, "{}\n", text.error().message);
            std::exit(1);
        }
        links = static_cast<std::size_t>(std::ranges::count(*text, '}'));
    };

    // Every file once, so that the page cache holds the tree as after any recent work in it.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            std::ifstream(entry.path(), std::ios::binary).rdbuf();
    double git = median_ms(git_listing);
    analysis::WorkspaceScanCache cache;
    auto map_with_cache = [&] {
        auto text = analysis::build_workspace_map(root.string(), &cache);
        if (!text) {
            fmt::print(stderr, "{}\n", text.error().message);
            std::exit(1);
        }
    };
    double cold = time_ms(map_with_cache);
    double warm = median_ms(map_with_cache);
    double uncached = median_ms(map);

    fmt::print("{} repositories of {} files\n", repositories, files_each);
    fmt::print("{:<44} {:>10}\n", "", "ms");
    fmt::print("{:<44} {:>10.1f}\n", "git -C <repo> ls-files, all 40 (median)", git);
    fmt::print("{:<44} {:>10.1f}\n", "scan_workspace_map, cold (first of the process)", cold);
    fmt::print("{:<44} {:>10.1f}\n", "scan_workspace_map, warm (median)", warm);
    fmt::print("{:<44} {:>10.1f}\n", "scan_workspace_map without its cache (median)", uncached);
    fmt::print("cold map / git: {:.2f} (target <= 2); warm map {:.1f} ms (target <= 100)\n", cold / git, warm);
    (void)links;

    if (keep) {
        fmt::print("workspace kept at {}\n", root.string());
    } else {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return 0;
}
