// The gate runner against a bare spawn of the same command, side by side: a no-op gate (`true`) and
// a project of 200 quick unit tests (`node --test`). The floor is the command started by the
// platform's own spawn with its output captured, in the same folder, with the same search path; the
// runner's overhead is what a gate costs beyond it. Targets: at most 1 ms a command and 3 % of the
// unit tests' run.
//
// A unit-test run on a busy machine varies by far more than 3 % from one run to the next, so the two
// medians of separate samples say little about the runner. Each round runs the two back to back
// (which goes first alternates, gate-bare then bare-gate, so neither always starts on a cache the
// other warmed and a slow drift of the load falls on both alike), and the overhead is the median of
// the rounds' differences, with its 95 % confidence interval from the order statistics. Beside it
// the bench prints the bare runs' own spread, what the second run of a round costs against the
// first whichever it is, and the processor time of this process (the runner's own work: its
// look-ups, reads and waits) and of the command's processes in each kind of run, which shows
// directly whether the runner does more work or makes its child do more; from the first, the
// runner's own work a run as a share of the bare run. The bench makes three runs, each with the load
// average.
//
// A unit-test run's time varies by several percent from one round to the next: over 40 rounds the
// interval of the median difference came to about ± 5 %, wider than the 3 % it is held to, so that a
// run could print over 3 % for a runner that adds half a percent; over 120 rounds it comes to ± 1–3 %.
//
//   gate_bench [rounds of the no-op gate, default 200] [rounds of the unit tests, default 120]

#include "orchestration/gates.h"
#include "platform/process.h"
#include "tools/tool_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace ostley;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double wall_ms { 0 };
    double own_cpu_ms { 0 }; // this process, every thread
    double child_cpu_ms { 0 }; // the command's processes, once reaped
};

double cpu_ms(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    auto ms = [](timeval t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <typename Run> Sample timed(Run&& run)
{
    double own = cpu_ms(RUSAGE_SELF);
    double children = cpu_ms(RUSAGE_CHILDREN);
    auto start = Clock::now();
    run();
    Sample sample;
    sample.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.own_cpu_ms = cpu_ms(RUSAGE_SELF) - own;
    sample.child_cpu_ms = cpu_ms(RUSAGE_CHILDREN) - children;
    return sample;
}

Sample bare_run(std::string const& folder, std::string const& command, std::vector<std::string> const& env)
{
    return timed([&] {
        platform::SpawnSpec spec;
        spec.program = "sh";
        spec.args = { "-c", command };
        spec.env = env;
        spec.cwd = folder;
        auto run = platform::run_capture(spec);
        if (!run || run->exit_code != 0) {
            fmt::print(stderr, "the bare run of {} failed\n", command);
            std::exit(1);
        }
    });
}

Sample gate_run(std::string const& folder, std::string const& command)
{
    return timed([&] {
        auto run = orchestration::run_gate_argv(folder, { "sh", "-c", command });
        if (!run || run->first != 0) {
            fmt::print(stderr, "the gate {} failed: {}\n", command, run ? run->second : run.error().message);
            std::exit(1);
        }
    });
}

std::vector<double> sorted(std::vector<double> values)
{
    std::ranges::sort(values);
    return values;
}

// Of sorted values, the value at the fraction p (0 the smallest, 1 the largest), interpolated.
double quantile(std::vector<double> const& values, double p)
{
    double at = p * double(values.size() - 1);
    auto low = std::size_t(std::floor(at));
    auto high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

double median(std::vector<double> values) { return quantile(sorted(std::move(values)), 0.5); }

struct Interval {
    double low;
    double high;
};

// The 95 % confidence interval of the median of these values, from their order statistics (no
// assumption on their distribution): the k-th smallest and the k-th largest, k from the normal
// approximation of the binomial.
Interval median_interval(std::vector<double> values)
{
    values = sorted(std::move(values));
    double n = double(values.size());
    auto k = std::size_t(std::max(0.0, std::floor((n - 1.96 * std::sqrt(n)) / 2)));
    return { values[k], values[values.size() - 1 - k] };
}

std::string load_average()
{
    std::string one, five, fifteen;
    std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

struct Rounds {
    std::vector<Sample> bare;
    std::vector<Sample> gate;
    std::vector<double> second_minus_first; // wall time of each round's second run against its first

    std::vector<double> field(std::vector<Sample> const& samples, double Sample::* member) const
    {
        std::vector<double> values;
        for (auto const& sample : samples)
            values.push_back(sample.*member);
        return values;
    }
    std::vector<double> differences(double Sample::* member) const
    {
        std::vector<double> values;
        for (std::size_t i = 0; i < bare.size(); ++i)
            values.push_back(gate[i].*member - bare[i].*member);
        return values;
    }
};

Rounds measure(std::string const& folder, std::string const& command, int rounds, std::vector<std::string> const& env)
{
    Rounds measured;
    for (int i = 0; i < rounds; ++i) {
        Sample bare;
        Sample gate;
        if (i % 2) {
            bare = bare_run(folder, command, env);
            gate = gate_run(folder, command);
            measured.second_minus_first.push_back(gate.wall_ms - bare.wall_ms);
        } else {
            gate = gate_run(folder, command);
            bare = bare_run(folder, command, env);
            measured.second_minus_first.push_back(bare.wall_ms - gate.wall_ms);
        }
        measured.bare.push_back(bare);
        measured.gate.push_back(gate);
    }
    return measured;
}

void report_noop(Rounds const& rounds)
{
    auto overhead = rounds.differences(&Sample::wall_ms);
    auto interval = median_interval(overhead);
    fmt::print("  no-op gate     {:8.2f} ms, bare spawn {:8.2f} ms (medians of {}): overhead {:5.2f} ms a command, 95 % "
               "{:.2f} to {:.2f} ms (target <= 1 ms); this process's processor time {:.2f} ms a gate, {:.2f} ms a bare "
               "spawn\n",
        median(rounds.field(rounds.gate, &Sample::wall_ms)), median(rounds.field(rounds.bare, &Sample::wall_ms)),
        rounds.bare.size(), median(overhead), interval.low, interval.high,
        median(rounds.field(rounds.gate, &Sample::own_cpu_ms)), median(rounds.field(rounds.bare, &Sample::own_cpu_ms)));
}

void report_tests(Rounds const& rounds, Rounds const& noop)
{
    auto bare = sorted(rounds.field(rounds.bare, &Sample::wall_ms));
    double bare_median = quantile(bare, 0.5);
    auto overhead = rounds.differences(&Sample::wall_ms);
    auto interval = median_interval(overhead);
    double over = median(overhead);
    auto percent = [&](double ms) { return 100.0 * ms / bare_median; };
    fmt::print("  200 unit tests {:8.1f} ms, bare spawn {:8.1f} ms (medians of {}): overhead {:+6.1f} ms = {:+5.1f} %, "
               "95 % {:+.1f} to {:+.1f} % (target <= 3 %)\n",
        median(rounds.field(rounds.gate, &Sample::wall_ms)), bare_median, rounds.bare.size(), over, percent(over),
        percent(interval.low), percent(interval.high));
    fmt::print("                 the bare runs' own spread {:.0f} to {:.0f} ms (quartiles {:.0f} to {:.0f} ms, {:.1f} % "
               "apart); a round's second run against its first {:+.1f} % at the median\n",
        bare.front(), bare.back(), quantile(bare, 0.25), quantile(bare, 0.75),
        percent(quantile(bare, 0.75) - quantile(bare, 0.25)), percent(median(rounds.second_minus_first)));
    fmt::print("                 processor time a run (medians): this process {:.2f} ms with the gate, {:.2f} ms bare; "
               "the tests' processes {:.0f} ms with the gate, {:.0f} ms bare ({:+.1f} % at the median of the rounds)\n",
        median(rounds.field(rounds.gate, &Sample::own_cpu_ms)), median(rounds.field(rounds.bare, &Sample::own_cpu_ms)),
        median(rounds.field(rounds.gate, &Sample::child_cpu_ms)), median(rounds.field(rounds.bare, &Sample::child_cpu_ms)),
        100.0 * median(rounds.differences(&Sample::child_cpu_ms)) / median(rounds.field(rounds.bare, &Sample::child_cpu_ms)));
    // What the runner itself spends on a run, measured apart from the child's own noise: its work
    // before the child starts and after it ends (the no-op gate's overhead), and the processor time it
    // takes while the child runs beyond what the bare capture takes (beyond the no-op's too, which the
    // first part holds), counted whole as if every millisecond of it held the child back.
    double fixed_ms = median(noop.differences(&Sample::wall_ms));
    double beside = median(rounds.differences(&Sample::own_cpu_ms)) - median(noop.differences(&Sample::own_cpu_ms));
    fmt::print("                 the runner's own work a run: {:.2f} ms around the child + {:.2f} ms of processor time "
               "beside it = {:.2f} % of the bare run\n",
        fixed_ms, beside, percent(fixed_ms + std::max(0.0, beside)));
}

}

int main(int argc, char** argv)
{
    int noop_rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    int test_rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 120;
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
    measure(folder, "true", 6, env);
    measure(folder, "node --test", 2, env);
    fmt::print("gate runner against a bare spawn of the same command, run back to back in each round ({} no-op rounds, "
               "{} test rounds a run; overhead = the median of the rounds' differences)\n",
        noop_rounds, test_rounds);
    for (int run = 1; run <= 3; ++run) {
        fmt::print("run {}: load average {}\n", run, load_average());
        auto noop = measure(folder, "true", noop_rounds, env);
        report_noop(noop);
        report_tests(measure(folder, "node --test", test_rounds, env), noop);
    }
    fmt::print("load average {}\n", load_average());
    std::filesystem::remove_all(folder);
}
