#pragma once

// The one way this program starts a child process. Callers fill a SpawnSpec; nothing else calls
// fork, exec or posix_spawn.

#include "base/result.h"
#include "platform/fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostley::platform {

enum class Stdio {
    Null, // /dev/null
    Pipe, // a pipe whose other end the Child owns
    Inherit, // this process's own descriptor
    Fd, // the descriptor given in the matching *_fd field (e.g. a log file opened O_APPEND)
};

struct SpawnSpec {
    // A path; when it has no '/', it is looked up on the PATH of `env` (the child's PATH, not ours).
    std::string program;
    std::vector<std::string> args; // argv[1..]; argv[0] is `program`
    std::vector<std::string> env; // "NAME=value" entries; the child gets exactly these
    std::string cwd; // empty: this process's working folder
    Stdio stdin_mode { Stdio::Null };
    Stdio stdout_mode { Stdio::Pipe };
    Stdio stderr_mode { Stdio::Pipe };
    int stdin_fd { -1 };
    int stdout_fd { -1 };
    int stderr_fd { -1 };
    bool merge_stderr_into_stdout { false }; // stderr goes wherever stdout goes; stderr_mode is ignored
    // Further descriptors the child gets: {the child's number (3 or more), this process's descriptor}.
    // The parent's descriptors must not be numbered as any of the child's (keep them at 10 or more).
    std::vector<std::pair<int, int>> extra_fds;
    bool new_process_group { true };
    // A session of its own (setsid), for a child that outlives the call that started it: it leaves
    // this program's terminal and process group behind. Implies a new process group.
    bool new_session { false };
};

// A process id with its start time (field 22 of /proc/<pid>/stat), which tells a reused pid apart.
struct ProcessId {
    int pid { -1 };
    std::optional<uint64_t> start_time;
};

// A started child. Owns the parent's ends of its pipes. Move-only.
// Dropping a Child closes its pipes but neither kills nor waits for the process; call wait() first.
// One thread at a time may call wait()/try_wait(); kill_process_tree(id()) is safe from any thread.
class Child {
public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child();

    int pid() const { return m_id.pid; }
    ProcessId const& id() const { return m_id; }

    // The parent's end of each pipe (not open when that stream was not Stdio::Pipe).
    Fd& stdin_pipe() { return m_stdin; }
    Fd& stdout_pipe() { return m_stdout; }
    Fd& stderr_pipe() { return m_stderr; }
    // Hands a pipe end over to another owner (e.g. a writer kept apart from the waiter).
    Fd take_stdin() { return std::move(m_stdin); }
    Fd take_stdout() { return std::move(m_stdout); }
    Fd take_stderr() { return std::move(m_stderr); }

    // Writes all bytes to the child's stdin pipe (blocking).
    Result<void> write_stdin(std::string_view bytes);
    void close_stdin() { m_stdin.reset(); }

    // Blocks until the child ends. Exit status n gives n; death by signal n gives 128 + n.
    // Calling it again after the child has been reaped gives the same code.
    Result<int> wait();
    // The exit code when the child has ended, nothing while it still runs.
    Result<std::optional<int>> try_wait();
    // The exit code when the child has ended, nothing while it runs, without reaping it: an ended
    // child stays a zombie that holds its pid until wait(), so the pid cannot pass to another
    // process before its tree is ended.
    Result<std::optional<int>> peek_exit() const;

    // SIGKILL to the child's process group and every descendant (see kill_process_tree).
    bool kill_tree() const;

private:
    friend Result<Child> spawn(SpawnSpec const&);
    Child() = default;

    ProcessId m_id;
    Fd m_stdin;
    Fd m_stdout;
    Fd m_stderr;
    std::optional<int> m_exit_code;
};

Result<Child> spawn(SpawnSpec const& spec);

struct Captured {
    int exit_code { -1 };
    std::string out;
    std::string err;
    bool timed_out { false };
};

// Runs a child to its end, feeding it `stdin_data` and draining stdout and stderr together, so a
// child that writes a lot (or bytes that are not UTF-8) never blocks or gets SIGPIPE. Streams the
// spec leaves as Stdio::Pipe are captured. On timeout the whole process tree is killed,
// `timed_out` is set and what was read until then is kept.
Result<Captured> run_capture(
    SpawnSpec spec, std::string_view stdin_data = {}, std::optional<std::chrono::milliseconds> timeout = {});

// Field 22 of /proc/<pid>/stat (clock ticks since boot); nothing when the process is not there.
std::optional<uint64_t> process_start_time(int pid);

// SIGKILL to the process group led by `id.pid` and to every descendant found through /proc.
// When `id.start_time` is known and differs from the live process's, the pid was reused and
// nothing is killed. Answers whether the process was found and signalled.
bool kill_process_tree(ProcessId id);

// SIGTERM, the request to stop, to the same processes that kill_process_tree would end, under the
// same guard against a reused pid. Answers whether the process was found and signalled.
bool terminate_process_tree(ProcessId id);

// The process's arguments joined by single spaces, from /proc/<pid>/cmdline; "" when the process
// is not there, has ended (a zombie keeps none) or its start time differs from `id.start_time`.
std::string process_command_line(ProcessId id);

// A descriptor (a pidfd) that polls readable once the process has ended, so a waiter wakes the moment
// it ends instead of looking at it over and over; not open where the kernel offers none.
Fd exit_watch(int pid);

// Whether a process of the group, other than a zombie, is still there.
bool process_group_alive(int group);
// Waits up to `limit` until no process of the group is left (a killed process needs a moment to go).
bool wait_for_group_end(int group, std::chrono::milliseconds limit);

// This process's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// Reads what has arrived on a pipe, at most `capacity` bytes into `buffer`, waiting at most `wait` for
// the first byte. Answers the count read (0 at the end of the stream), or nothing when no byte came
// in time.
Result<std::optional<std::size_t>> read_pipe(Fd const& pipe, char* buffer, std::size_t capacity, std::chrono::milliseconds wait);

// SIGPIPE is ignored program-wide: a closed pipe shows up as EPIPE where it is written.
// Children still start with every signal at its default.
void ignore_sigpipe();

}
