// The merged history over homes of 50, 500, 1,250, 2,500 and 5,000 transcripts of 1 MB (three
// quarters in Claude Code's layout, one quarter in Codex's) and the agent's own sessions (200 beside
// 5,000 transcripts, as many for each transcript in the smaller homes).
//
//   bench_history make HOME [LARGEST]  writes the largest home into HOME (5,000 transcripts, or
//                                      LARGEST) and the smaller ones under HOME/sizes as hard links
//                                      to its files
//   bench_history read HOME SIZE       the first call alone, which leaves the files it reads in the
//                                      page cache (measure runs it just before its own first call)
//   bench_history measure HOME SIZE    in a new process (the program's caches empty), for the home
//                                      of SIZE transcripts: the time of the first `history_list`
//                                      body against `head -q -c 65536` over the same transcripts
//                                      (the floor: one process reading each file's start), and
//                                      against `wc -l` over the transcripts the page holds (the
//                                      floor of an exact message count, which reads every line of
//                                      each of them), each with its processor time, and against
//                                      that reading on one thread a processor (the same floor
//                                      spread as the program spreads its reads), and that spread
//                                      reading with each line's checks that come before it can
//                                      count, against `head` (what the exact count's checks leave
//                                      of the target), and that spread reading with each line
//                                      parsed by simdjson (among the fastest parsers known: about
//                                      the least those checks cost), against
//                                      `head` and against the call, also once on threads started
//                                      for it (as the first call starts its own); a second call
//                                      (caches warm); the peak resident memory; the processors it
//                                      may use; the load
//
// bench/history_bench.sh runs them in a private temporary folder, on all processors and under
// `taskset -c 0,1`, and removes the folder afterwards.
#include "base/worker_pool.h"
#include "json/reader.h"
#include "json/skim.h"
#include "platform/fd.h"
#include "platform/process.h"
#include "sessions/history.h"
#include "sessions/line_reader.h"
#include "sessions/session_caches.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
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

constexpr int Sizes[] = { 50, 500, 1250, 2500, 5000 };
constexpr int LargestSize = 5000;

// Of a home of `size` transcripts, three quarters are Claude Code's, and the own sessions keep the
// full corpus's share (200 to 5,000).
int claude_files(int size) { return size * ClaudeFiles / LargestSize; }
int codex_files(int size) { return size - claude_files(size); }
int own_sessions(int size) { return std::max(1, size * OwnSessions / LargestSize); }

fs::path claude_path(fs::path const& home, int i)
{
    return home / ".claude/projects" / fmt::format("-home-me-project{}", i % 50) / fmt::format("{:08x}-0000-4000-8000-{:012x}.jsonl", i, i);
}

fs::path codex_path(fs::path const& home, int i)
{
    return home / ".codex/sessions/2025" / fmt::format("{:02}", 1 + i / 400) / fmt::format("{:02}", 1 + (i / 20) % 20)
        / fmt::format("rollout-2025-01-01T00-00-00-{:08x}.jsonl", i);
}

fs::path own_path(fs::path const& home, int i) { return home / ".nestrel/agent/sessions" / fmt::format("own-{}.json", i); }

// The home of one size: the largest home itself, or a folder of hard links to its first files (the
// same inodes, so the same times and the same pages in the cache).
fs::path size_home(fs::path const& home, int size) { return size == LargestSize ? home : home / "sizes" / std::to_string(size); }

void link_into(fs::path const& from, fs::path const& to)
{
    fs::create_directories(to.parent_path());
    fs::create_hard_link(from, to);
}

// Writes the largest home (or only the files that `largest` transcripts need) and links the smaller
// ones to it.
int make(fs::path const& home, int largest)
{
    std::mt19937 random(7);
    std::int64_t time = 1'700'000'000;
    for (int i = 0; i < claude_files(largest); ++i) {
        std::string cwd = fmt::format("/home/me/project{}", i % 50);
        auto path = claude_path(home, i);
        fs::create_directories(path.parent_path());
        write_claude(path, cwd, i, random);
        set_time(path, time + i * 37);
    }
    for (int i = 0; i < codex_files(largest); ++i) {
        auto path = codex_path(home, i);
        fs::create_directories(path.parent_path());
        write_codex(path, fmt::format("/home/me/project{}", i % 50), i, random);
        set_time(path, time + i * 53 + 11);
    }
    fs::create_directories(home / ".nestrel/agent/sessions");
    for (int i = 0; i < own_sessions(largest); ++i)
        write_own(own_path(home, i), i, random);
    for (int size : Sizes) {
        if (size >= largest)
            continue;
        auto small = size_home(home, size);
        for (int i = 0; i < claude_files(size); ++i)
            link_into(claude_path(home, i), claude_path(small, i));
        for (int i = 0; i < codex_files(size); ++i)
            link_into(codex_path(home, i), codex_path(small, i));
        for (int i = 0; i < own_sessions(size); ++i)
            link_into(own_path(home, i), own_path(small, i));
    }
    return 0;
}

// The processor time so far of this process (all its threads) or of its waited-for children, user
// and system.
double cpu_ms(int who = RUSAGE_SELF)
{
    rusage usage {};
    ::getrusage(who, &usage);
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

struct Timed {
    double ms { 1e9 };
    double cpu_ms { 0 };
};

// One run of `program` with `args` and then every file, its output dropped: the wall and the
// processor time it took.
Timed reader_run(std::string program, std::vector<std::string> args, std::vector<std::string> const& files)
{
    platform::SpawnSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.args.insert(spec.args.end(), files.begin(), files.end());
    spec.env = platform::current_environment();
    spec.stdout_mode = platform::Stdio::Null;
    spec.stderr_mode = platform::Stdio::Null;
    auto cpu_before = cpu_ms(RUSAGE_CHILDREN);
    auto start = std::chrono::steady_clock::now();
    auto child = platform::spawn(spec);
    if (!child || !child->wait()) {
        fmt::print(stderr, "{} did not run\n", spec.program);
        std::exit(1);
    }
    return { ms_since(start), cpu_ms(RUSAGE_CHILDREN) - cpu_before };
}

// `count(at, worker)` of every file of `files` on `ways` threads of `readers`, each taking the next
// file: the wall and the processor time. A spread that counts nothing stops the bench with `failed`.
template<typename Count>
Timed spread_over(WorkerPool& readers, std::vector<std::string> const& files, std::size_t ways, char const* failed, Count const& count)
{
    std::atomic<std::uint64_t> counted { 0 };
    auto cpu_before = cpu_ms();
    auto start = std::chrono::steady_clock::now();
    readers.for_each_index(files.size(), ways, [&](std::size_t at, std::size_t worker) { counted += count(at, worker); });
    if (counted == 0 && !files.empty()) {
        fmt::print(stderr, "{}\n", failed);
        std::exit(1);
    }
    return { ms_since(start), cpu_ms() - cpu_before };
}

// Every line of `files` counted on `ways` threads of `readers`, each file read whole: the reading an
// exact message count cannot do without, spread as the program spreads it, with no process to start.
Timed read_side_by_side(WorkerPool& readers, std::vector<std::string> const& files, std::size_t ways)
{
    std::vector<std::vector<char>> buffers(ways, std::vector<char>(65'536));
    return spread_over(readers, files, ways, "the transcripts on the page did not read", [&](std::size_t at, std::size_t worker) {
        auto& buffer = buffers[worker];
        int fd = ::open(files[at].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::uint64_t(0);
        std::uint64_t lines = 0;
        // Line feeds are found as a line reader finds them, with memchr: std::count looks at the
        // bytes one by one, about 3 GB/s on this kind of machine against some 60 for memchr, and
        // made this floor more than twice the reading it stands for.
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            char const* end = buffer.data() + got;
            for (char const* at = buffer.data(); (at = static_cast<char const*>(std::memchr(at, '\n', std::size_t(end - at)))); ++at)
                ++lines;
        }
        ::close(fd);
        return lines;
    });
}

// The same spread reading with the checks each line passes before an exact count can take it, made
// with the program's own line reader and checks: the line as UTF-8, then as JSON. The escapes that
// a counted line's strings are checked for, and the look-ups that tell whether it counts, are left
// out, so this stays below what the count needs.
Timed check_side_by_side(WorkerPool& readers, std::vector<std::string> const& files, std::size_t ways)
{
    sessions::LineBufferShelf shelf;
    std::vector<sessions::LineBuffer> buffers;
    for (std::size_t i = 0; i < ways; ++i)
        buffers.push_back(shelf.take());
    return spread_over(readers, files, ways, "the transcripts on the page did not parse", [&](std::size_t at, std::size_t worker) {
        platform::Fd file(::open(files[at].c_str(), O_RDONLY | O_CLOEXEC));
        if (!file)
            return std::uint64_t(0);
        sessions::LineReader lines(file, buffers[worker], UINT64_MAX, SIZE_MAX, 65'536);
        json::SkimDocument line;
        std::uint64_t parsed = 0;
        while (lines.next() == sessions::LineReader::Read::Line && lines.line_is_utf8())
            parsed += line.parse(lines.line()) ? 1 : 0;
        return parsed;
    });
}

// The same spread reading with every line parsed in full by simdjson, among the fastest JSON
// parsers known, which checks a text's UTF-8, its structure and its strings' escapes: about the
// least that the checks an exact count makes of each line cost, so that the call's own checks can
// be judged against it.
Timed parse_side_by_side(WorkerPool& readers, std::vector<std::string> const& files, std::size_t ways)
{
    struct Reader {
        simdjson::dom::parser parser;
        std::vector<char> buffer = std::vector<char>(2 * 65'536 + simdjson::SIMDJSON_PADDING);
    };
    std::vector<Reader> parsers(ways);
    return spread_over(readers, files, ways, "the transcripts on the page did not parse", [&](std::size_t at, std::size_t worker) {
        auto& [parser, buffer] = parsers[worker];
        int fd = ::open(files[at].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::uint64_t(0);
        std::uint64_t parsed = 0;
        std::size_t kept = 0; // the start of a line that the last read cut, moved to the buffer's start
        for (;;) {
            // Room for the next read and the parser's padding after the longest line.
            if (buffer.size() - kept < 65'536 + simdjson::SIMDJSON_PADDING)
                buffer.resize(2 * buffer.size());
            auto got = ::read(fd, buffer.data() + kept, 65'536);
            if (got <= 0)
                break;
            char const* line = buffer.data();
            char const* end = buffer.data() + kept + got;
            for (char const* feed; (feed = static_cast<char const*>(std::memchr(line, '\n', std::size_t(end - line)))); line = feed + 1)
                parsed += parser.parse(line, std::size_t(feed - line), false).error() == simdjson::SUCCESS ? 1 : 0;
            kept = std::size_t(end - line);
            std::memmove(buffer.data(), line, kept);
        }
        ::close(fd);
        return parsed;
    });
}

std::string load_average()
{
    std::string one, five, fifteen;
    std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
}

fs::path home_of(fs::path const& corpus, int size)
{
    auto home = fs::exists(corpus / "sizes" / std::to_string(size)) ? corpus / "sizes" / std::to_string(size) : corpus;
    ::setenv("HOME", home.c_str(), 1);
    return home;
}

// The first call alone, its page dropped: what it reads is then in the page cache.
int read_page(fs::path const& corpus, int size)
{
    home_of(corpus, size);
    sessions::SessionCaches caches;
    return sessions::history_page(caches, 0, 500).empty() ? 1 : 0;
}

int measure(fs::path const& corpus, int size)
{
    auto home = home_of(corpus, size);
    auto files = transcripts(home);
    // Best of three, once the files are in the page cache.
    auto best_of_three = [](auto const& run) {
        Timed best;
        for (int i = 0; i < 3; ++i) {
            auto timed = run();
            if (timed.ms < best.ms)
                best = timed;
        }
        return best;
    };
    auto head = best_of_three([&] { return reader_run("head", { "-q", "-c", "65536" }, files); });
    // The page cache of some machines gives back a share of these files within seconds, with most
    // of the memory free, so that the first call would read some of them from the disk where the
    // floors, each the best of three runs, read from the cache: a process of its own makes the same
    // call first, and the program's own caches are still empty here.
    reader_run("/proc/self/exe", { "read", corpus.string(), std::to_string(size) }, {});

    sessions::SessionCaches caches;
    auto cpu_before = cpu_ms();
    auto start = std::chrono::steady_clock::now();
    auto first = sessions::history_page(caches, 0, 500);
    double first_ms = ms_since(start);
    double first_cpu = cpu_ms() - cpu_before;
    start = std::chrono::steady_clock::now();
    auto second = sessions::history_page(caches, 0, 500);
    double second_ms = ms_since(start);

    // The transcripts whose summaries the page holds, each of which the exact count reads whole.
    std::vector<std::string> on_page;
    if (auto page = json::parse(first); page && page->find("items") && page->find("items")->is_array()) {
        std::set<std::string, std::less<>> transcript_set(files.begin(), files.end());
        for (auto const& item : page->find("items")->as_array()) {
            auto const* path = item.find("path");
            if (path && path->is_string() && transcript_set.contains(path->as_string()))
                on_page.push_back(path->as_string());
        }
    }
    auto lines = best_of_three([&] { return reader_run("wc", { "-l" }, on_page); });
    // The first call starts its threads, as a new process must: the same parse once more, on threads
    // started for it, is the floor of that call.
    Timed parsed_fresh;
    {
        WorkerPool fresh;
        parsed_fresh = parse_side_by_side(fresh, on_page, std::size_t(processors()));
    }
    WorkerPool readers;
    auto spread = best_of_three([&] { return read_side_by_side(readers, on_page, std::size_t(processors())); });
    auto checked = best_of_three([&] { return check_side_by_side(readers, on_page, std::size_t(processors())); });
    auto parsed = best_of_three([&] { return parse_side_by_side(readers, on_page, std::size_t(processors())); });

    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    fmt::print("{:>5} transcripts on {} processors: first history_list {:7.1f} ms ({:6.1f} ms of processor)   "
               "head -c 65536 over the same files {:6.1f} ms ({:5.1f} ms)   ratio {:4.2f} (target <= 2)   "
               "wc -l over the {} transcripts on the page {:6.1f} ms ({:5.1f} ms)   ratio {:4.2f}   the same read on {} threads {:6.1f} ms   ratio {:4.2f}   and each line checked as UTF-8 and JSON {:6.1f} ms ({:5.1f} ms)   ratio {:4.2f}, against head {:4.2f}   and each line parsed by simdjson {:6.1f} ms ({:5.1f} ms)   ratio {:4.2f}, against head {:4.2f}   and on threads started for it {:6.1f} ms   ratio {:4.2f}, against head {:4.2f}   second call {:5.1f} ms (target <= 50)   peak memory {:5.1f} MB (target <= 200)   page {} bytes{}   load average {}\n",
        files.size(), processors(), first_ms, first_cpu, head.ms, head.cpu_ms, first_ms / head.ms, on_page.size(), lines.ms, lines.cpu_ms, first_ms / lines.ms, processors(), spread.ms, first_ms / spread.ms, checked.ms, checked.cpu_ms, first_ms / checked.ms, checked.ms / head.ms, parsed.ms, parsed.cpu_ms,
        first_ms / parsed.ms, parsed.ms / head.ms, parsed_fresh.ms, first_ms / parsed_fresh.ms, parsed_fresh.ms / head.ms, second_ms, double(usage.ru_maxrss) / 1024,
        first.size(), first == second ? "" : ", SECOND CALL DIFFERS", load_average());
    return first == second ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    if (argc >= 3 && argc <= 4 && std::string_view(argv[1]) == "make")
        return make(argv[2], argc == 4 ? std::atoi(argv[3]) : LargestSize);
    if (argc == 4 && std::string_view(argv[1]) == "measure")
        return measure(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string_view(argv[1]) == "read")
        return read_page(argv[2], std::atoi(argv[3]));
    fmt::print(stderr, "usage: bench_history make HOME [largest size] | measure HOME SIZE | read HOME SIZE\n");
    return 64;
}
