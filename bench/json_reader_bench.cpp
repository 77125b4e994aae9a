// Reads a 50 MB JSON-lines file (agent event lines of the usual shapes) into generic values and
// reports the throughput. Run: build-bench/bench/bench_json_reader (see bench/README.md).
#include "json/json.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>

namespace {

// Adds whole lines until the size is reached, so the result may run past it by part of the last
// line; the extra 4,096 bytes reserved leave room for that.
std::string make_lines(std::size_t bytes)
{
    // A fixed seed gives repeated runs of the same build the same input.
    std::mt19937 rng(7);
    std::string out;
    out.reserve(bytes + 4096);
    std::size_t seq = 0;
    while (out.size() < bytes) {
        switch (rng() % 4) {
        case 0:
            out += fmt::format(R"({{"type":"text","seq":{},"rev":3,"text":"Reading the file src/main.cpp to see how the \"parser\" is wired.\nNext: tests."}})", seq);
            break;
        case 1:
            out += fmt::format(R"({{"type":"tool","seq":{},"name":"edit","input":{{"path":"src/app/{}.cpp","old":"int x = 1;","new":"int x = 2;"}},"id":"toolu_{}"}})", seq, rng() % 1000, rng());
            break;
        case 2:
            out += fmt::format(R"({{"type":"tool_result","seq":{},"ok":true,"ms":{},"cost":{},"lines":[1,2,3,4,5,6,7,8],"output":"{}"}})", seq, rng() % 5000, double(rng() % 100000) / 1e4, std::string(200, 'x'));
            break;
        default:
            out += fmt::format(R"({{"type":"turn_done","seq":{},"usage":{{"input":{},"output":{},"cache":null}},"stop":"end_turn","unicode":"é✓😀"}})", seq, rng() % 100000, rng() % 10000);
        }
        // The \n inside the text sample is an escaped pair of characters, so this byte is the only
        // real line break and ends every record.
        out.push_back('\n');
        ++seq;
    }
    return out;
}

void BM_ParseJsonLines(benchmark::State& state)
{
    // Static, so the text is built once even if the library calls this function several times, and
    // outside the timed loop. The size is 52,428,800 bytes.
    static std::string const lines = make_lines(50u << 20);
    for (auto _ : state) {
        std::size_t count = 0;
        std::string_view rest(lines);
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            // A view into the shared text, so splitting copies nothing.
            auto line = rest.substr(0, nl);
            auto v = ostley::json::parse_value(line);
            // Keeps the compiler from dropping a parse whose result is otherwise barely used.
            benchmark::DoNotOptimize(v);
            count += v.has_value();
            // Steps over the line break too: one found at 120 removes 121 bytes.
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(lines.size()));
}
BENCHMARK(BM_ParseJsonLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}

BENCHMARK_MAIN();
