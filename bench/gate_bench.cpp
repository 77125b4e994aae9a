// The gate runner against a bare spawn of the same command, side by side: a no-op gate (`true`) and
// a project of 200 quick unit tests (`node --test`). The floor is the command started by the
// platform's own spawn with its output captured, in the same folder, with the same search path; the
// runner's overhead is what a gate costs beyond it. Each round runs the two one after the other, so
// both see the same load; a run prints the medians, and the bench makes three runs, each with the
// load average. Targets: at most 1 ms a command and 3 % of the unit tests' run.
//
//   gate_bench [rounds of the no-op gate, default 200] [rounds of the unit tests, default 15]

#include "orchestration/gates.h"
#include "platform/process.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ostley;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double bare_ms(std::string const& folder, std::string const& command, std::vector<std::string> const& env)
{
    platform::SpawnSpec spec;
    spec.program = "sh";
    spec.args = { "-c", command };
    spec.env = env;
    spec.cwd = folder;
    auto start = Clock::now();
    auto run = platform::run_capture(spec);
    double ms = ms_since(start);
    if (!run || run->exit_code != 0) {
        fmt::print(stderr, "the bare run of {} failed\n", command);
        std::exit(1);
    }
    return ms;
}

double gate_ms(std::string const& folder, std::string const& command)
{
    auto start = Clock::now();
    auto run = orchestration::run_gate_argv(folder, { "sh", "-c", command });
    double ms = ms_since(start);
    if (!run || run->first != 0) {
        fmt::print(stderr, "the gate {} failed: {}\n", command, run ? run->second : run.error().message);
        std::exit(1);
    }
    return ms;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string load_average()
{
    std::string one, five, fifteen;
    std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

struct Medians {
    double bare;
    double gate;
};

Medians measure(std::string const& folder, std::string const& command, int rounds, std::vector<std::string> const& env)
{
    std::vector<double> bare;
    std::vector<double> gate;
    for (int i = 0; i < rounds; ++i) {
        // Which goes first alternates, so neither always starts on a cache the other warmed.
        if (i % 2) {
            bare.push_back(bare_ms(folder, command, env));
            gate.push_back(gate_ms(folder, command));
        } else {
            gate.push_back(gate_ms(folder, command));
            bare.push_back(bare_ms(folder, command, env));
        }
    }
    return { median(bare), median(gate) };
}

}

int main(int argc, char** argv)
{
    int noop_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    int test_rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    char pattern[] = "/tmp/gate-bench-XXXXXX";
    std::string folder = ::mkdtemp(pattern);
    std::ofstream(folder + "/package.json") << R"({"name":"bench","version":"1.0.0","scripts":{"test":"node --test"}})";
    std::filesystem::create_directories(folder + "/test");
    std::ofstream tests(folder + "/test/many.test.js");
    tests << "const test = require('node:test');\nconst assert = require('node:assert');\n";
    for (int i = 0; i < 200; ++i)
        tests << fmt::format("test('case {0}', () => assert.strictEqual({0} + 1, {1}));\n", i, i + 1);
    tests.close();

    // The bare spawn gets the search path a gate's child gets, so both find the same programs.
    auto env = platform::current_environment();
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("PATH="); });
    env.push_back("PATH=" + tools::tool_path_env());

    // Warm the caches once for each.
    measure(folder, "true", 5, env);
    measure(folder, "node --test", 1, env);
    fmt::print("gate runner against a bare spawn of the same command (medians; {} no-op rounds, {} test rounds a run)\n", noop_rounds,
        test_rounds);
    for (int run = 1; run <= 3; ++run) {
        auto noop = measure(folder, "true", noop_rounds, env);
        auto unit = measure(folder, "node --test", test_rounds, env);
        double noop_over = noop.gate - noop.bare;
        double unit_over = unit.gate - unit.bare;
        fmt::print("run {}: no-op gate {:6.2f} ms, bare spawn {:6.2f} ms: overhead {:5.2f} ms a command (target <= 1 ms)   "
                   "200 unit tests {:7.1f} ms, bare spawn {:7.1f} ms: overhead {:6.2f} ms = {:5.1f} % (target <= 3 %)   "
                   "load average {}\n",
            run, noop.gate, noop.bare, noop_over, unit.gate, unit.bare, unit_over, 100.0 * unit_over / unit.bare, load_average());
    }
    std::filesystem::remove_all(folder);
}
