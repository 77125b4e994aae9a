/*
 * Starts child processes with posix_spawn, talks to them through pipes and collects their exit
 * codes. spawn resolves the program, records the child's descriptor changes as file actions, and
 * returns a Child holding the process id and the parent's pipe ends. run_capture builds on it: one
 * poll loop feeds input and gathers both outputs, so neither side can stall on a full pipe, and
 * the child is reaped at the end. Waiting calls cache the exit code because the system gives it
 * out once. Writers rely on SIGPIPE being ignored, which ignore_sigpipe arranges for the whole
 * process.
 */
#include "platform/process.h"

#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostley::platform {

namespace {

    // Owners for the two posix_spawn argument blocks.
    struct FileActions {
        posix_spawn_file_actions_t actions;
        FileActions() { posix_spawn_file_actions_init(&actions); }
        ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
        // A copy would make two destructors destroy the same block.
        FileActions(FileActions const&) = delete;
        FileActions& operator=(FileActions const&) = delete;
    };

    struct SpawnAttributes {
        posix_spawnattr_t attributes;
        SpawnAttributes() { posix_spawnattr_init(&attributes); }
        ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
        SpawnAttributes(SpawnAttributes const&) = delete;
        SpawnAttributes& operator=(SpawnAttributes const&) = delete;
    };

    // The first matching entry wins, and the view points into `env`, so it lasts no longer than
    // that entry. `PATH=` gives an empty value rather than nullopt.
    std::optional<std::string_view> environment_value(std::vector<std::string> const& env, std::string_view name)
    {
        for (auto const& entry : env) {
            // The '=' test keeps longer names apart: looking for PATH in `PATHS=/x` finds 'S' at
            // index 4 and moves on.
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                return std::string_view(entry).substr(name.size() + 1);
        }
        return std::nullopt;
    }

    bool is_executable_file(std::string const& path)
    {
        struct stat info;
        // The regular-file test is needed because a searchable folder also passes access with
        // X_OK.
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    }

    // A bare program name is looked up on the child's own PATH, as its shell would, relative folders
    // on that PATH counting from the child's working folder. Empty PATH entries are skipped rather than
    // meaning "the current folder".
    Result<std::string> resolve_program(SpawnSpec const& spec)
    {
        if (spec.program.empty())
            return fail("no program to start");
        // A name with a slash is not looked up. If it is relative, it counts from the child's
        // working folder, since the chdir action runs before exec.
        if (spec.program.find('/') != std::string::npos)
            return spec.program;
        auto path = environment_value(spec.env, "PATH");
        if (!path)
            return fail(fmt::format("{} was not found: the child's environment has no PATH", spec.program));
        size_t start = 0;
        // Takes the first hit in PATH order. With PATH `/usr/bin:bin`, cwd `/work` and program
        // `tool`, it tries `/usr/bin/tool`, then `/work/bin/tool`. `start` then becomes 13, past
        // the length of 12, and the search ends.
        while (start <= path->size()) {
            size_t end = path->find(':', start);
            if (end == std::string_view::npos)
                end = path->size();
            std::string folder(path->substr(start, end - start));
            start = end + 1;
            if (folder.empty())
                continue;
            if (folder.front() != '/' && !spec.cwd.empty())
                folder = spec.cwd + "/" + folder;
            std::string candidate = folder + "/" + spec.program;
            if (is_executable_file(candidate))
                return candidate;
        }
        return fail(fmt::format("{} was not found on PATH", spec.program));
    }

    // Both ends are close-on-exec; the child's end reaches the child only through the dup2 of the
    // file actions. Descriptors 0-2 are avoided so that a later dup2 onto them cannot clobber one.
    Result<std::pair<Fd, Fd>> make_pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return fail(fmt::format("could not create a pipe: {}", system_error_text(errno)));
        Fd ends[2] { Fd(fds[0]), Fd(fds[1]) };
        for (auto& end : ends) {
            // A parent running with its own descriptor 0 closed could get 0 from pipe2; such an
            // end is duplicated to the lowest free number from 3 up.
            if (end.get() > 2)
                continue;
            int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
            if (moved < 0)
                return fail(fmt::format("could not create a pipe: {}", system_error_text(errno)));
            end.reset(moved);
        }
        return std::pair { std::move(ends[0]), std::move(ends[1]) };
    }

    // Adds the actions for one standard stream. `parent_end` is set only for a pipe; the other
    // modes leave it as it was. The actions store bare descriptor numbers, so a given descriptor
    // must stay open until posix_spawn has run.
    Result<void> plan_stream(posix_spawn_file_actions_t* actions, int target, Stdio mode, int given_fd, Fd& parent_end,
        std::vector<Fd>& child_ends)
    {
        switch (mode) {
        case Stdio::Inherit:
            return {};
        case Stdio::Null:
            posix_spawn_file_actions_addopen(actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
            return {};
        case Stdio::Fd:
            if (given_fd < 0)
                return fail(fmt::format("no descriptor was given for the child's descriptor {}", target));
            posix_spawn_file_actions_adddup2(actions, given_fd, target);
            return {};
        case Stdio::Pipe: {
            auto [read_end, write_end] = TRY(make_pipe());
            // Descriptor 0 is read by the child, so it gets the read end and the parent the write
            // end; for 1 and 2 it is the other way round.
            Fd& child_end = target == 0 ? read_end : write_end;
            posix_spawn_file_actions_adddup2(actions, child_end.get(), target);
            parent_end = target == 0 ? std::move(write_end) : std::move(read_end);
            // The dup2 action holds just the number, so the child's end is kept in the caller's
            // vector until the spawn is done.
            child_ends.push_back(std::move(child_end));
            return {};
        }
        }
        return {};
    }

    // Folds both ways of ending into one number, as shells do: exit(3) gives 3, death by SIGKILL
    // (9) gives 137.
    int exit_code_of(int status)
    {
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            return 128 + WTERMSIG(status);
        return -1;
    }

}

// The id is taken out of `other`, so that two objects never try to reap the same process.
Child::Child(Child&& other) noexcept
    : m_id(std::exchange(other.m_id, ProcessId {}))
    , m_stdin(std::move(other.m_stdin))
    , m_stdout(std::move(other.m_stdout))
    , m_stderr(std::move(other.m_stderr))
    , m_exit_code(std::exchange(other.m_exit_code, std::nullopt))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    // The old child's id is about to be overwritten, so this is the last chance to reap it here.
    // If it still runs, it is not waited for.
    if (this != &other) {
        (void)try_wait();
        m_id = std::exchange(other.m_id, ProcessId {});
        m_stdin = std::move(other.m_stdin);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
        m_exit_code = std::exchange(other.m_exit_code, std::nullopt);
    }
    return *this;
}

// A child that has already ended is reaped here; one that still runs is left alone.
Child::~Child()
{
    (void)try_wait();
}

// Returns when all bytes are written or the write fails. There is no time limit: a full pipe holds
// the caller for as long as the child doesn't read.
Result<void> Child::write_stdin(std::string_view bytes)
{
    if (!m_stdin)
        return fail("the process's input is closed");
    while (!bytes.empty()) {
        ssize_t count = ::write(m_stdin.get(), bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            pollfd ready { m_stdin.get(), POLLOUT, 0 };
            ::poll(&ready, 1, -1);
            continue;
        }
        if (count < 0 && errno == EPIPE)
            return fail("the process closed its input");
        if (count < 0)
            return fail(fmt::format("could not write to the process: {}", system_error_text(errno)));
        bytes.remove_prefix(count);
    }
    return {};
}

Result<int> Child::wait()
{
    // A reaped child can't be waited for twice, so the code from an earlier wait or try_wait is
    // answered from the cache.
    if (m_exit_code)
        return *m_exit_code;
    if (m_id.pid <= 0)
        return fail("there is no process to wait for");
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_id.pid, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return fail(fmt::format("could not wait for process {}: {}", m_id.pid, system_error_text(errno)));
    m_exit_code = exit_code_of(status);
    return *m_exit_code;
}

Result<std::optional<int>> Child::try_wait()
{
    if (m_exit_code)
        return m_exit_code;
    if (m_id.pid <= 0)
        return fail("there is no process to wait for");
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(m_id.pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return fail(fmt::format("could not wait for process {}: {}", m_id.pid, system_error_text(errno)));
    // With WNOHANG, 0 means the child is still running; that is an empty optional, not an error.
    if (result == 0)
        return std::optional<int> {};
    m_exit_code = exit_code_of(status);
    return m_exit_code;
}

// Tells whether the child has ended without reaping it. WNOWAIT leaves it waitable, so its pid
// can't be reused yet and a later wait or try_wait still gets the code. Nothing is cached here.
Result<std::optional<int>> Child::peek_exit() const
{
    if (m_exit_code)
        return m_exit_code;
    if (m_id.pid <= 0)
        return fail("there is no process to wait for");
    siginfo_t info {};
    int result;
    do
        result = ::waitid(P_PID, id_t(m_id.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return fail(fmt::format("could not ask after process {}: {}", m_id.pid, system_error_text(errno)));
    // waitid also returns 0 when nothing has ended yet; `info` was zeroed, so si_pid then differs
    // from the child's pid.
    if (info.si_pid != m_id.pid)
        return std::optional<int> {};
    if (info.si_code == CLD_EXITED)
        return std::optional<int> { info.si_status };
    // For a child ended by a signal, si_status is the signal number, so SIGTERM (15) gives 143,
    // matching exit_code_of.
    return std::optional<int> { 128 + info.si_status };
}

bool Child::kill_tree() const
{
    return kill_process_tree(m_id);
}

Result<Child> spawn(SpawnSpec const& spec)
{
    std::string executable = TRY(resolve_program(spec));

    FileActions actions;
    if (!spec.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions.actions, spec.cwd.c_str());

    Child child;
    // Must outlive the posix_spawn call, whose dup2 actions name these descriptors. Going out of
    // scope with this function, the vector is not part of the returned Child.
    std::vector<Fd> child_ends;
    TRY(plan_stream(&actions.actions, 0, spec.stdin_mode, spec.stdin_fd, child.m_stdin, child_ends));
    TRY(plan_stream(&actions.actions, 1, spec.stdout_mode, spec.stdout_fd, child.m_stdout, child_ends));
    if (spec.merge_stderr_into_stdout)
        posix_spawn_file_actions_adddup2(&actions.actions, 1, 2);
    else
        TRY(plan_stream(&actions.actions, 2, spec.stderr_mode, spec.stderr_fd, child.m_stderr, child_ends));

    // These run after the standard streams and in list order, so a pair's source must not be a
    // number that an earlier action has already overwritten.
    for (auto [child_fd, parent_fd] : spec.extra_fds)
        posix_spawn_file_actions_adddup2(&actions.actions, parent_fd, child_fd);

    // Ignored signals (SIGPIPE above all) and a blocked mask would survive exec; the child starts clean.
    SpawnAttributes attributes;
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all_signals);
    posix_spawnattr_setsigmask(&attributes.attributes, &no_signals);
    // A new session already puts the child in a process group of its own, so new_process_group
    // adds nothing then. Group 0 below means a group numbered by the child's own pid.
    if (spec.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (spec.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes.attributes, 0);
    }
    posix_spawnattr_setflags(&attributes.attributes, flags);

    std::vector<char*> argv;
    // The child sees the program name as the caller gave it, not the resolved path. These arrays
    // borrow pointers from `spec`, which must stay unchanged until posix_spawn returns.
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (auto const& arg : spec.args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto const& entry : spec.env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    int error
        = ::posix_spawn(&pid, executable.c_str(), &actions.actions, &attributes.attributes, argv.data(), envp.data());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0)
        return fail(fmt::format("could not start {}: {}", spec.program, system_error_text(error)));
    // A child not yet reaped keeps its pid, so the start time read here belongs to this process
    // and can tell it from a later one with the same number.
    child.m_id = ProcessId { pid, process_start_time(pid) };
    return child;
}

// Runs a program to its end and collects its output. Hitting the timeout is not an error: the tree
// is killed, and the result has `timed_out` set along with whatever output had arrived.
Result<Captured> run_capture(
    SpawnSpec spec, std::string_view stdin_data, std::optional<std::chrono::milliseconds> timeout)
{
    using Clock = std::chrono::steady_clock;
    if (!stdin_data.empty())
        spec.stdin_mode = Stdio::Pipe;
    Child child = TRY(spawn(spec));
    Fd input = child.take_stdin();
    Fd output = child.take_stdout();
    Fd errors = child.take_stderr();
    // The caller asked for an input pipe but gave no data. The child sees end of file only when no
    // write end is left, so the parent's is given up at once.
    if (input && stdin_data.empty())
        input.reset();
    // A blocking write larger than the free room could hang here while the child hangs on its own
    // full output pipe. The flag affects the write end alone; the child's read end stays as it
    // was.
    if (input)
        ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK);

    Captured captured;
    std::optional<Clock::time_point> deadline;
    if (timeout)
        deadline = Clock::now() + *timeout;
    // After a kill, a process that left the tree could still hold a pipe open: stop waiting on it.
    std::optional<Clock::time_point> drain_deadline;
    size_t written = 0;
    char buffer[65536];

    // One read per wake-up, up to 65536 bytes. End of file or a real error drops the descriptor,
    // which is what eventually ends the loop; EINTR and EAGAIN leave it for the next round.
    auto drain = [&](Fd& fd, std::string& into) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0)
            into.append(buffer, count);
        else if (count == 0 || (errno != EINTR && errno != EAGAIN))
            fd.reset();
    };

    while (input || output || errors) {
        int wait_ms = -1;
        auto now = Clock::now();
        // Checked before `deadline`, so the kill happens once. With a timeout of 500 ms, the tree
        // is killed at about 500 ms and reading stops by about 2500 ms at the latest.
        if (drain_deadline) {
            if (now >= *drain_deadline)
                break;
            wait_ms = int(std::chrono::ceil<std::chrono::milliseconds>(*drain_deadline - now).count());
        } else if (deadline) {
            if (now >= *deadline) {
                child.kill_tree();
                captured.timed_out = true;
                input.reset();
                drain_deadline = now + std::chrono::seconds(2);
                continue;
            }
            // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and the loop
            // spin until the deadline.
            wait_ms = int(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
        }

        pollfd watched[3];
        nfds_t count = 0;
        // Closed streams are left out of `watched`, so positions shift from round to round; -1
        // marks a stream not polled this time.
        int input_slot = -1, output_slot = -1, errors_slot = -1;
        if (input) {
            input_slot = int(count);
            watched[count++] = { input.get(), POLLOUT, 0 };
        }
        if (output) {
            output_slot = int(count);
            watched[count++] = { output.get(), POLLIN, 0 };
        }
        if (errors) {
            errors_slot = int(count);
            watched[count++] = { errors.get(), POLLIN, 0 };
        }
        int ready = ::poll(watched, count, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            int error = errno;
            child.kill_tree();
            (void)child.wait();
            return fail(fmt::format("could not read from {}: {}", spec.program, system_error_text(error)));
        }
        // Any event counts, not just POLLIN: a hang-up may arrive alone, and the read is what
        // turns it into end of file.
        if (output_slot >= 0 && watched[output_slot].revents)
            drain(output, captured.out);
        if (errors_slot >= 0 && watched[errors_slot].revents)
            drain(errors, captured.err);
        if (input_slot >= 0 && watched[input_slot].revents) {
            // Writes may be partial: if 65536 of 100000 bytes go in, `written` makes the next
            // write start there with 34464 left.
            ssize_t sent = ::write(input.get(), stdin_data.data() + written, stdin_data.size() - written);
            if (sent > 0)
                written += size_t(sent);
            // EPIPE: the child stopped reading; that is its business, its output is still wanted.
            if (written == stdin_data.size() || (sent < 0 && errno != EINTR && errno != EAGAIN))
                input.reset();
        }
    }
    captured.exit_code = TRY(child.wait());
    return captured;
}

// An empty optional means no data came within `wait`, while a count of 0 means end of file (given
// a `capacity` above 0); callers must tell the two apart.
Result<std::optional<std::size_t>> read_pipe(Fd const& pipe, char* buffer, std::size_t capacity, std::chrono::milliseconds wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready { pipe.get(), POLLIN, 0 };
        // A negative timeout would wait forever, so a passed deadline becomes 0 and still polls
        // once.
        int count = ::poll(&ready, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(system_error_text(errno));
        if (count == 0)
            return std::optional<std::size_t> {};
        ssize_t got = ::read(pipe.get(), buffer, capacity);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return fail(system_error_text(errno));
        return std::optional<std::size_t> { std::size_t(got) };
    }
}

// A pidfd polls as readable once the process ends, so an exit can be watched beside pipes; it does
// not reap the child. On failure the system call's -1 is what gets wrapped.
Fd exit_watch(int pid)
{
    return Fd(int(::syscall(SYS_pidfd_open, pid, 0)));
}

// Copies the entries in the `NAME=value` form that SpawnSpec's env takes, so changes to the copy
// don't touch this process. No other thread may alter the environment during the walk.
std::vector<std::string> current_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

// Turns a write to a pipe without a reader into an EPIPE error. The setting is process-wide, but
// children from spawn start with the default action again.
void ignore_sigpipe()
{
    struct sigaction action { };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}
