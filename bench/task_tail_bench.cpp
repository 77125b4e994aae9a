// Latency from an agent line written to the task's log to its `task-output` event: 8 tasks stream
// 1,250 lines each at once (10,000 lines), each line carrying the monotonic time at which the
// stand-in agent wrote it. Reports the median and 99th percentile, lines lost or out of order, the
// CPU the tail threads use while 8 busy agents stream a mix of text, tool calls, results and turn
// ends at 400 lines a second each for 5 seconds (a second round, whose events the bench does not
// read, so that the figure is the program's own work on each line), the same for one agent at 2,000
// lines a second, beside the floor: the CPU of reading the same log's lines into typed events once,
// and while 8 agents sit idle.
// Run: build-bench/bench/bench_task_tail [lines per task] [gap ms]
#include "commands/headless_shell.h"
#include "json/json.h"
#include "platform/notifications.h"
#include "sessions/agent_line.h"
#include "shell/settings.h"
#include "shell/task_notifications.h"
#include "shell/task_registry_link.h"
#include "shell/window_state.h"
#include "tasks/agent_input.h"
#include "tasks/live_tasks.h"
#include "tasks/run_boundary.h"
#include "tasks/supervisor.h"
#include "tasks/task_registry.h"
#include "tasks/task_runtime.h"
#include "tasks/task_restore.h"
#include "tasks/task_tail.h"
#include "tasks/task_slots.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ostley;
using namespace std::chrono_literals;

namespace {

class Quiet final : public platform::Notifier {
public:
    void show(std::string, std::string) override { }
};

struct Seen {
    std::mutex mutex;
    std::vector<double> latencies_ms;
    std::map<std::string, long> last_index;
    long reordered { 0 };
    std::atomic<int> done { 0 };
};

std::int64_t monotonic_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU ticks (user + system) of each of this process's threads named "ostley-task", by thread id.
std::map<std::string, long> tail_thread_ticks_by_thread()
{
    std::map<std::string, long> ticks;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* entry = tasks ? ::readdir(tasks) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end while it is read: its file then reads as nothing.
        std::string text;
        int fd = ::open(fmt::format("/proc/self/task/{}/stat", entry->d_name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[1024];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(got));
        ::close(fd);
        auto open = text.find('(');
        auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || text.substr(open + 1, close - open - 1) != "ostley-task")
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> parts { std::istream_iterator<std::string>(fields), {} };
        if (parts.size() > 12)
            ticks[entry->d_name] = std::stol(parts[11]) + std::stol(parts[12]);
    }
    if (tasks)
        ::closedir(tasks);
    return ticks;
}

// The CPU this thread has used, in seconds.
double thread_cpu_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The floor of the tail's work: the log read whole and each of its lines read into a typed event,
// once, on this thread; the CPU seconds it takes and the lines.
std::pair<double, long> read_floor(std::filesystem::path const& log)
{
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto started = thread_cpu_seconds();
    long lines = 0;
    std::size_t kept = 0;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        auto line = sessions::read_agent_line(std::string_view(text).substr(start, end - start));
        kept += line.is_object_line() ? 1 : 0;
        ++lines;
        start = end + 1;
    }
    auto used = thread_cpu_seconds() - started;
    if (kept == 0)
        fmt::print(stderr, "the floor read no JSON line\n");
    return { used, lines };
}

long tail_thread_ticks()
{
    long ticks = 0;
    for (auto const& [thread, used] : tail_thread_ticks_by_thread())
        ticks += used;
    return ticks;
}

// Starts the stand-in agent as the task's agent and hands it to its waiter, as run_task does once
// it holds a slot. The slot gate is left out: it admits at most 4 agents on one machine.
void start_streaming(commands::HeadlessShell& shell, std::filesystem::path const& home, std::string const& id, std::string const& prompt)
{
    auto folder = home / "project";
    auto files = tasks::task_file_paths(home / ".nestrel" / "ostley" / "tasks", id);
    tasks::AgentLaunch launch { OSTLEY_SOURCE_DIR "/tests/support/stand_in_agent.mjs", "vmr_bench_key", "http://127.0.0.1:9", {}, files };
    tasks::AgentTask task;
    task.workspace = folder.string();
    task.project = folder.string();
    task.task_id = id;
    auto child = tasks::launch_agent_process(launch, task);
    if (!child) {
        fmt::print(stderr, "agent not started: {}\n", child.error().message);
        std::exit(1);
    }
    auto pid = static_cast<std::uint32_t>(child->pid());
    auto input = child->take_stdin();
    (void)sessions::write_agent_input(input, json::to_compact(tasks::first_agent_message(prompt, {})));
    auto& runtime = tasks::task_runtime(shell);
    task_slots::stdins_insert(runtime.stdins, id, std::move(input));
    task_slots::reserve_task_id(runtime.running, id);
    task_slots::record_task_pid(runtime.running, id, pid);
    tasks::LiveInfo identity { id, prompt, folder.string(), folder.string(), "", "shared", "manual" };
    runtime.live_tasks.begin(identity);
    runtime.live_tasks.start_run(identity, pid, std::nullopt);
    runtime.registry.insert(identity, files.log, 0);
    tasks::start_task_threads(shell, id, std::move(*child), files, 0);
}

}

int main(int argc, char** argv)
{
    int per_task = argc > 1 ? std::atoi(argv[1]) : 1250;
    int gap_ms = argc > 2 ? std::atoi(argv[2]) : 4;
    constexpr int tasks = 8;
    constexpr int flood_rate = 400;
    constexpr int flood_seconds = 5;

    char pattern[] = "/tmp/ostley-bench-XXXXXX";
    std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("VEMRA_SLOTS_DIR", (home / "slots").c_str(), 1);

    Seen seen;
    std::atomic<bool> reading { true };
    commands::HeadlessShell shell([&](std::string_view, std::string_view event, std::string_view payload) {
        if (event == "task-done") {
            ++seen.done;
            return;
        }
        if (event != "task-output" || !reading)
            return;
        auto now = monotonic_ns();
        auto value = json::parse(payload);
        if (!value)
            return;
        auto line = json::parse(value->find("line")->string_or(""));
        if (!line || !line->is_object() || line->find("type")->string_or("") != "text")
            return;
        long index = 0;
        long long written = 0;
        if (std::sscanf(std::string(line->find("text")->string_or("")).c_str(), "%ld %lld", &index, &written) != 2)
            return;
        std::lock_guard lock(seen.mutex);
        seen.latencies_ms.push_back(double(now - written) / 1e6);
        auto task = std::string(value->find("task_id")->string_or(""));
        auto [it, fresh] = seen.last_index.try_emplace(task, -1);
        if (index != it->second + 1)
            ++seen.reordered;
        it->second = index;
    });
    (void)shell.state().manage(std::make_shared<tasks::TaskRuntime>(), "tasks::TaskRuntime");
    (void)shell.state().manage(std::make_shared<shell::Windows>(), "shell::Windows");
    (void)shell.state().manage(std::make_shared<shell::SettingsCache>(), "shell::SettingsCache");
    (void)shell.state().manage(std::make_shared<shell::TaskRegistrySlot>(), "shell::TaskRegistrySlot");
    auto notifier = std::make_shared<shell::TaskNotifier>();
    notifier->set(std::make_shared<Quiet>());
    (void)shell.state().manage(notifier, "shell::TaskNotifier");

    std::filesystem::create_directories(home / "project");
    for (int i = 0; i < tasks; ++i)
        start_streaming(shell, home, fmt::format("s{}", i), fmt::format("@stand-in stream {} {}", per_task, gap_ms));
    while (seen.done.load() < tasks)
        std::this_thread::sleep_for(50ms);

    std::vector<double> latencies;
    long reordered = 0;
    {
        std::lock_guard lock(seen.mutex);
        latencies = seen.latencies_ms;
        reordered = seen.reordered;
    }
    std::ranges::sort(latencies);
    auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))]; };
    long expected = long(per_task) * tasks;
    double load[3] {};
    (void)::getloadavg(load, 3);
    fmt::print("load: {:.1f} {:.1f} {:.1f}\n", load[0], load[1], load[2]);
    fmt::print("lines: {} expected, {} received, {} lost, {} out of order\n", expected, latencies.size(), expected - long(latencies.size()), reordered);
    fmt::print("latency: median {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms (tail period 80 ms)\n", at(0.5), at(0.99), latencies.empty() ? 0.0 : latencies.back());

    // Busy agents, the events left unread: the tail threads' CPU while 8 tasks stream. A thread
    // ends with its task, so each one's ticks are sampled while it lives and its last sample counts.
    reading = false;
    std::map<std::string, long> streaming;
    auto sample = [&] {
        for (auto const& [thread, used] : tail_thread_ticks_by_thread())
            streaming[thread] = std::max(streaming[thread], used);
    };
    std::this_thread::sleep_for(200ms); // the first round's threads are gone
    auto streamed_from = std::chrono::steady_clock::now();
    for (int i = 0; i < tasks; ++i)
        start_streaming(shell, home, fmt::format("cpu{}", i), fmt::format("@stand-in flood {} {}", flood_rate, flood_seconds));
    while (seen.done.load() < 2 * tasks) {
        sample();
        std::this_thread::sleep_for(10ms);
    }
    double streamed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - streamed_from).count();
    long streaming_ticks = 0;
    for (auto const& [thread, used] : streaming)
        streaming_ticks += used;
    double streaming_cpu = double(streaming_ticks) / double(::sysconf(_SC_CLK_TCK));
    long flood_lines = long(tasks) * flood_rate * flood_seconds;
    fmt::print("busy: {} tail threads used {:.2f} s of CPU for {} lines over {:.1f} s ({:.1f} us a line)\n", tasks, streaming_cpu,
        flood_lines, streamed_seconds, streaming_cpu / double(flood_lines) * 1e6);

    // One busy agent at 2,000 lines a second, as the page stream bench floods the window.
    constexpr int fast_rate = 2000;
    streaming.clear();
    std::this_thread::sleep_for(200ms);
    start_streaming(shell, home, "fast", fmt::format("@stand-in flood {} {}", fast_rate, flood_seconds));
    while (seen.done.load() < 2 * tasks + 1) {
        sample();
        std::this_thread::sleep_for(10ms);
    }
    long fast_ticks = 0;
    for (auto const& [thread, used] : streaming)
        fast_ticks += used;
    // Per line that reached the log: under the output relay a flood may end short of what it wrote.
    auto [floor_seconds, floor_lines] = read_floor(tasks::task_file_paths(home / ".nestrel" / "ostley" / "tasks", "fast").log);
    double fast_us = double(fast_ticks) / double(::sysconf(_SC_CLK_TCK)) / double(std::max(1L, floor_lines)) * 1e6;
    double floor_us = floor_seconds / double(std::max(1L, floor_lines)) * 1e6;
    if (floor_lines < long(fast_rate) * flood_seconds)
        fmt::print("the log holds {} of the {} lines the agent wrote\n", floor_lines, long(fast_rate) * flood_seconds);
    fmt::print("busy, one agent at {} lines a second: {:.1f} us of the tail thread's CPU a line (target: at most 50); floor, the same {} lines "
               "read from the log into typed events once: {:.1f} us a line ({:.1f} x the floor)\n",
        fast_rate, fast_us, floor_lines, floor_us, fast_us / std::max(floor_us, 1e-9));

    // Idle: 8 agents that print nothing; the tail threads only poll.
    for (int i = 0; i < tasks; ++i)
        start_streaming(shell, home, fmt::format("idle{}", i), "@stand-in hang");
    std::this_thread::sleep_for(1s);
    auto ticks_before = tail_thread_ticks();
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    auto ticks = tail_thread_ticks() - ticks_before;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double share = double(ticks) / double(::sysconf(_SC_CLK_TCK)) / seconds * 100.0;
    fmt::print("idle: {} tail threads used {:.2f} % of one core over {:.1f} s\n", tasks, share, seconds);

    tasks::stop_live_tasks(tasks::task_runtime(shell), tasks::PauseCause::Quit);
    while (seen.done.load() < 3 * tasks + 1)
        std::this_thread::sleep_for(50ms);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return expected == long(latencies.size()) && reordered == 0 ? 0 : 1;
}
