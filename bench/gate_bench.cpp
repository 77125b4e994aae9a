// The check runner against the same commands started straight from a shell, side by side: a no-op
// gate (`true`) and a project of 200 quick unit tests (`node --test`). The runner's overhead should
// stay within 10 % of the direct time and 20 ms a command.

#include "orchestration/gates.h"
#include "orchestration/validation.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace ostley;
using Clock = std::chrono::steady_clock;

namespace {

double direct_ms(std::string const& folder, std::string const& command, int rounds)
{
    auto line = fmt::format("cd '{}' && {} >/dev/null 2>&1", folder, command);
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (std::system(line.c_str()) == -1)
            std::abort();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

double runner_ms(std::string const& folder, std::string const& command, int rounds)
{
    auto path = tools::tool_path_env();
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        auto run = orchestration::run_worktree_validation(folder, { "sh", "-c", command }, { path, std::chrono::seconds(300) });
        if (!run || run->exit_code != 0)
            std::abort();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

void report(char const* name, double direct, double runner)
{
    double overhead = runner - direct;
    fmt::print("{:<22} direct {:8.2f} ms   runner {:8.2f} ms   overhead {:7.2f} ms ({:5.1f} %)\n", name, direct, runner, overhead,
        100.0 * overhead / direct);
}

}

int main()
{
    char pattern[] = "/tmp/gate-bench-XXXXXX";
    std::string folder = ::mkdtemp(pattern);
    std::ofstream(folder + "/package.json") << R"({"name":"bench","version":"1.0.0","scripts":{"test":"node --test"}})";
    std::filesystem::create_directories(folder + "/test");
    std::ofstream tests(folder + "/test/many.test.js");
    tests << "const test = require('node:test');\nconst assert = require('node:assert');\n";
    for (int i = 0; i < 200; ++i)
        tests << fmt::format("test('case {0}', () => assert.strictEqual({0} + 1, {1}));\n", i, i + 1);
    tests.close();

    // Warm the caches once for each.
    direct_ms(folder, "true", 3);
    runner_ms(folder, "true", 3);
    report("no-op gate (x200)", direct_ms(folder, "true", 200), runner_ms(folder, "true", 200));
    report("200 unit tests (x10)", direct_ms(folder, "node --test", 10), runner_ms(folder, "node --test", 10));
    std::filesystem::remove_all(folder);
}
