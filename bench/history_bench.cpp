// The merged history over a large home: 5,000 transcripts of 1 MB (three quarters in Claude Code's
// layout, one quarter in Codex's) and 200 of the agent's own sessions.
//
//   bench_history make HOME      writes the corpus into HOME
//   bench_history measure HOME   in a new process (the program's caches empty): the time of the
//                                first `history_list` body, of `head -q -c 65536` over the same
//                                transcripts, of a second call (caches warm), and the peak
//                                resident memory of the process
//
// bench/history_bench.sh runs both in a private temporary folder and removes it afterwards.
#include "platform/process.h"
#include "sessions/history.h"
#include "sessions/session_caches.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <vector>

using namespace ostley;
namespace fs = std::filesystem;

namespace {

constexpr int ClaudeFiles = 3750;
constexpr int CodexFiles = 1250;
constexpr int OwnSessions = 200;
constexpr std::size_t TranscriptSize = 1'000'000;

std::string quoted(std::string const& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

std::string words(std::mt19937& random, std::size_t length)
{
    static char const* const vocabulary[] = { "the", "build", "test", "fails", "because", "function", "returns", "value", "config", "module",
        "import", "error", "line", "file", "change", "we", "should", "update", "handler", "request", "é", "naïve", "→" };
    std::string text;
    while (text.size() < length) {
        text += vocabulary[random() % std::size(vocabulary)];
        text += random() % 12 == 0 ? "\n" : " ";
    }
    return text;
}

void set_time(fs::path const& path, std::int64_t seconds)
{
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// A Claude Code transcript: user prompts, assistant replies with tool calls, and tool results with
// long outputs, as its lines look.
void write_claude(fs::path const& path, std::string const& cwd, int n, std::mt19937& random)
{
    std::string text;
    text.reserve(TranscriptSize + 30'000);
    std::string common = R"("isSidechain":false,"userType":"external","entrypoint":"cli","cwd":)" + quoted(cwd)
        + R"(,"sessionId":"s)" + std::to_string(n) + R"(","version":"1.0.0","gitBranch":"main")";
    int line = 0;
    while (text.size() < TranscriptSize) {
        std::string id = fmt::format("toolu_{}_{}", n, line);
        switch (line++ % 4) {
        case 0:
            text += "{" + common + R"(,"type":"user","message":{"role":"user","content":)" + quoted(words(random, 200 + random() % 600))
                + R"(},"uuid":"u)" + std::to_string(line) + R"(","timestamp":"2025-01-01T00:00:00Z"})" + "\n";
            break;
        case 1:
            text += "{" + common + R"(,"type":"assistant","message":{"role":"assistant","model":"m","content":[{"type":"text","text":)"
                + quoted(words(random, 300 + random() % 1500)) + R"(},{"type":"tool_use","id":")" + id
                + R"(","name":"Bash","input":{"command":"npm test"}}]},"uuid":"a)" + std::to_string(line) + "\"}\n";
            break;
        case 2:
            text += "{" + common + R"(,"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" + id
                + R"(","content":)" + quoted(words(random, 2000 + random() % 8000)) + R"(}]},"uuid":"r)" + std::to_string(line) + "\"}\n";
            break;
        default:
            text += "{" + common + R"(,"type":"assistant","message":{"role":"assistant","content":[{"type":"thinking","thinking":)"
                + quoted(words(random, 500)) + R"(},{"type":"text","text":)" + quoted(words(random, 400)) + "}]}}\n";
        }
    }
    std::ofstream(path, std::ios::binary) << text;
}

// A Codex session: its meta line naming the folder, then messages and function calls.
void write_codex(fs::path const& path, std::string const& cwd, int n, std::mt19937& random)
{
    std::string text;
    text.reserve(TranscriptSize + 30'000);
    text += R"({"timestamp":"2025-01-01T00:00:00Z","type":"session_meta","payload":{"id":"c)" + std::to_string(n) + R"(","cwd":)" + quoted(cwd)
        + R"(,"originator":"codex_cli","cli_version":"0.1"}})" + "\n";
    int line = 0;
    while (text.size() < TranscriptSize) {
        switch (line++ % 3) {
        case 0:
            text += R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":)"
                + quoted(words(random, 300 + random() % 500)) + "}]}}\n";
            break;
        case 1:
            text += R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":)"
                + quoted(R"({"command":["bash","-lc","cargo test"]})") + R"(,"output":)" + quoted(words(random, 3000 + random() % 6000)) + "}}\n";
            break;
        default:
            text += R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":)"
                + quoted(words(random, 500 + random() % 1500)) + "}]}}\n";
        }
    }
    std::ofstream(path, std::ios::binary) << text;
}

void write_own(fs::path const& path, int n, std::mt19937& random)
{
    std::string messages;
    for (int i = 0; i < 40; ++i) {
        if (i)
            messages += ",";
        if (i % 2 == 0)
            messages += R"({"role":"user","content":)" + quoted(words(random, 200)) + "}";
        else
            messages += fmt::format(R"({{"role":"assistant","content":[{{"type":"text","text":{}}},{{"type":"tool_use","id":"t{}","name":"edit_file","input":{{"path":"src/f{}.js"}}}}]}})",
                quoted(words(random, 400)), i, i);
    }
    std::ofstream(path, std::ios::binary) << fmt::format(
        R"({{"id":"own-{}","cwd":"/home/me/project{}","model":"m","status":"completed","createdAt":{},"updatedAt":{},"usage":{{"costUsd":0.5,"inputTokens":100,"outputTokens":50}},"messages":[{}]}})",
        n, n % 10, 1'700'000'000'000LL + n, 1'700'000'100'000LL + n * 1000, messages);
}

int make(fs::path const& home)
{
    std::mt19937 random(7);
    std::int64_t time = 1'700'000'000;
    for (int i = 0; i < ClaudeFiles; ++i) {
        std::string cwd = fmt::format("/home/me/project{}", i % 50);
        auto folder = home / ".claude/projects" / fmt::format("-home-me-project{}", i % 50);
        fs::create_directories(folder);
        auto path = folder / fmt::format("{:08x}-0000-4000-8000-{:012x}.jsonl", i, i);
        write_claude(path, cwd, i, random);
        set_time(path, time + i * 37);
    }
    for (int i = 0; i < CodexFiles; ++i) {
        auto folder = home / ".codex/sessions/2025" / fmt::format("{:02}", 1 + i / 400) / fmt::format("{:02}", 1 + (i / 20) % 20);
        fs::create_directories(folder);
        auto path = folder / fmt::format("rollout-2025-01-01T00-00-00-{:08x}.jsonl", i);
        write_codex(path, fmt::format("/home/me/project{}", i % 50), i, random);
        set_time(path, time + i * 53 + 11);
    }
    auto own = home / ".nestrel/agent/sessions";
    fs::create_directories(own);
    for (int i = 0; i < OwnSessions; ++i)
        write_own(own / fmt::format("own-{}.json", i), i, random);
    return 0;
}

// The processor time of this process so far, all its threads, user and system.
double cpu_ms()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](timeval t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> transcripts(fs::path const& home)
{
    std::vector<std::string> files;
    for (auto const* root : { ".claude/projects", ".codex/sessions" }) {
        for (auto const& entry : fs::recursive_directory_iterator(home / root)) {
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
        }
    }
    return files;
}

double head_ms(std::vector<std::string> const& files)
{
    platform::SpawnSpec spec;
    spec.program = "head";
    spec.args = { "-q", "-c", "65536" };
    spec.args.insert(spec.args.end(), files.begin(), files.end());
    spec.env = platform::current_environment();
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto start = std::chrono::steady_clock::now();
    auto child = platform::spawn(spec);
    if (!child || !child->wait())
        return -1;
    return ms_since(start);
}

int measure(fs::path const& home)
{
    ::setenv("HOME", home.c_str(), 1);
    auto files = transcripts(home);
    // Best of three, once the files are in the page cache.
    double head = 1e9;
    for (int i = 0; i < 3; ++i)
        head = std::min(head, head_ms(files));

    sessions::SessionCaches caches;
    auto cpu_before = cpu_ms();
    auto start = std::chrono::steady_clock::now();
    auto first = sessions::history_page(caches, 0, 500);
    double first_ms = ms_since(start);
    double first_cpu = cpu_ms() - cpu_before;
    start = std::chrono::steady_clock::now();
    auto second = sessions::history_page(caches, 0, 500);
    double second_ms = ms_since(start);

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    fmt::print("transcripts: {} ({} MB), page of {} bytes, the same both times: {}\n", files.size(), files.size() * TranscriptSize / 1'000'000,
        first.size(), first == second ? "yes" : "NO");
    fmt::print("first history_list call:  {:8.1f} ms   head -c 65536 over the same files: {:8.1f} ms   ratio {:.2f} (target <= 2)\n",
        first_ms, head, first_ms / head);
    fmt::print("                           processor time of the first call: {:.1f} ms on {} threads at most\n", first_cpu,
        std::min(8u, std::thread::hardware_concurrency()));
    fmt::print("second call (caches warm): {:7.1f} ms   (target <= 50)\n", second_ms);
    fmt::print("peak resident memory:      {:7.1f} MB   (target <= 200)\n", double(usage.ru_maxrss) / 1024);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "make")
        return make(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "measure")
        return measure(argv[2]);
    fmt::print(stderr, "usage: bench_history make|measure HOME\n");
    return 64;
}
