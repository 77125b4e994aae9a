/*
 * Reads process facts from /proc and signals whole process trees. A pid can pass to another
 * process between two steps, so it is paired with its start time: the entry points that take a
 * ProcessId compare the times first, and signal_if_same() compares again for each descendant.
 * Killing and terminating both collect their targets with find_descendants(), but killing stops
 * the tree before listing it, while terminating lists it once. The group functions go by the group
 * number alone.
 */
#include "platform/process.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <unistd.h>

// Process trees and start times, as /proc tells them.

namespace ostley::platform {

namespace {

    std::optional<std::string> read_small_file(std::string const& path)
    {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return std::nullopt;
        std::string text;
        char buffer[4096];
        // Files in /proc report no usable size, so reading goes on until a read gives 0. An error
        // part-way drops the text already read, so no caller parses half a file.
        while (true) {
            ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                return text;
            text.append(buffer, count);
        }
    }

    struct StatFields {
        int parent_pid { 0 };
        uint64_t start_time { 0 };
    };

    // /proc/<pid>/stat is "pid (comm) state ppid ..."; comm may hold spaces and parentheses, so the
    // fields are counted from the last ')'.
    std::optional<StatFields> read_stat(int pid)
    {
        auto text = read_small_file(fmt::format("/proc/{}/stat", pid));
        if (!text)
            return std::nullopt;
        size_t close = text->rfind(')');
        if (close == std::string::npos)
            return std::nullopt;
        std::vector<std::string_view> fields; // fields[0] is field 3 (state)
        std::string_view rest = std::string_view(*text).substr(close + 1);
        size_t position = 0;
        // Splits just fields 3 to 22, so field n sits at index n - 3. After "7 (a) b) S 1 ..."
        // fields[0] is "S" and fields[1] is the parent, "1"; the start time, field 22, is
        // fields[19].
        while (position < rest.size() && fields.size() < 20) {
            while (position < rest.size() && rest[position] == ' ')
                ++position;
            size_t end = rest.find(' ', position);
            if (end == std::string_view::npos)
                end = rest.size();
            if (end > position)
                fields.push_back(rest.substr(position, end - position));
            position = end;
        }
        if (fields.size() < 20)
            return std::nullopt;
        StatFields result;
        auto parse = [](std::string_view field, auto& into) {
            auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), into);
            return error == std::errc {} && end == field.data() + field.size();
        };
        if (!parse(fields[1], result.parent_pid) || !parse(fields[19], result.start_time))
            return std::nullopt;
        return result;
    }

    // Also used on /proc/<pid>/task, which has one numeric entry per thread. A folder that cannot
    // be opened gives an empty list.
    std::vector<int> numeric_proc_entries(char const* path = "/proc")
    {
        std::vector<int> pids;
        DIR* folder = ::opendir(path);
        if (!folder)
            return pids;
        while (dirent* entry = ::readdir(folder)) {
            char const* name = entry->d_name;
            if (*name < '1' || *name > '9')
                continue;
            int pid = 0;
            bool numeric = true;
            for (char const* c = name; *c; ++c) {
                if (*c < '0' || *c > '9') {
                    numeric = false;
                    break;
                }
                pid = pid * 10 + (*c - '0');
            }
            if (numeric)
                pids.push_back(pid);
        }
        ::closedir(folder);
        return pids;
    }

    // Every live descendant of `root` with its start time, through the parent links in /proc.
    std::map<int, uint64_t> find_descendants(int root)
    {
        // One pass over /proc builds the parent-to-children map, and the walk below uses only
        // that. A process whose parent has already ended hangs under its new parent, so it is not
        // reached from `root`.
        std::multimap<int, std::pair<int, uint64_t>> children_of;
        for (int pid : numeric_proc_entries()) {
            if (auto stat = read_stat(pid))
                children_of.emplace(stat->parent_pid, std::pair { pid, stat->start_time });
        }
        std::map<int, uint64_t> found;
        std::vector<int> pending { root };
        while (!pending.empty()) {
            int parent = pending.back();
            pending.pop_back();
            auto [first, last] = children_of.equal_range(parent);
            for (auto it = first; it != last; ++it) {
                auto [pid, start_time] = it->second;
                // A pid is expanded only when first found. The stat files are read one after
                // another, so reused pids could make the links form a loop, and this keeps the
                // walk finite.
                if (found.emplace(pid, start_time).second)
                    pending.push_back(pid);
            }
        }
        return found;
    }

    void signal_if_same(int pid, uint64_t start_time, int signal_number)
    {
        // An ended process has no start time, which equals no number, so it is skipped just as a
        // reused pid is.
        if (process_start_time(pid) == start_time)
            ::kill(pid, signal_number);
    }

}

bool terminate_process_tree(ProcessId id)
{
    // The lower bound matters for the negated pid below: kill(-1, ...) addresses every process
    // this user may signal, not group 1.
    if (id.pid <= 1 || id.pid == ::getpid())
        return false;
    auto live_start_time = process_start_time(id.pid);
    if (!live_start_time || (id.start_time && *id.start_time != *live_start_time))
        return false;
    // Listed before the first signal, because once a parent exits its children get another parent
    // and can no longer be traced to this root.
    auto descendants = find_descendants(id.pid);
    bool signalled = false;
    // Signals the group only when the process leads it; otherwise the number is not its group's. A
    // group shared with this program is left out, as the signal would come back here.
    if (::getpgid(id.pid) == id.pid && id.pid != ::getpgrp())
        signalled = ::kill(-id.pid, SIGTERM) == 0;
    if (process_start_time(id.pid) == live_start_time)
        signalled = ::kill(id.pid, SIGTERM) == 0 || signalled;
    for (auto [pid, start_time] : descendants)
        signal_if_same(pid, start_time, SIGTERM);
    // Tells of the group and the root only; signals to descendants do not change the answer.
    return signalled;
}

std::string process_command_line(ProcessId id)
{
    auto before = process_start_time(id.pid);
    if (!before || (id.start_time && *id.start_time != *before))
        return {};
    auto text = read_small_file(fmt::format("/proc/{}/cmdline", id.pid));
    // The start time read again: the arguments belong to the process that was checked.
    if (!text || process_start_time(id.pid) != before)
        return {};
    // Each argument ends in a NUL, so "ls\0-l\0" becomes "ls -l". Without the trimming, the last
    // NUL would turn into a trailing blank.
    while (!text->empty() && text->back() == '\0')
        text->pop_back();
    std::ranges::replace(*text, '\0', ' ');
    return std::move(*text);
}

std::optional<uint64_t> process_start_time(int pid)
{
    if (pid <= 0)
        return std::nullopt;
    auto stat = read_stat(pid);
    if (!stat)
        return std::nullopt;
    return stat->start_time;
}

bool process_group_alive(int group)
{
    if (group <= 1)
        return false;
    for (int pid : numeric_proc_entries()) {
        auto text = read_small_file(fmt::format("/proc/{}/stat", pid));
        if (!text)
            continue;
        size_t close = text->rfind(')');
        if (close == std::string::npos)
            continue;
        // After ")": state, ppid, pgrp.
        std::string_view rest = std::string_view(*text).substr(close + 2);
        char state = rest.empty() ? '?' : rest.front();
        int fields = 0;
        size_t at = 0;
        // Steps past two blanks to reach the third field: in "S 1 42 42" `at` goes to 2 and then
        // 4, where 42 is parsed.
        while (fields < 2 && at < rest.size()) {
            at = rest.find(' ', at);
            if (at == std::string_view::npos)
                break;
            ++at;
            ++fields;
        }
        // Stays 0 when the line is too short, which matches no group, since `group` is above 1
        // here.
        int pgrp = 0;
        if (fields == 2)
            std::from_chars(rest.data() + at, rest.data() + rest.size(), pgrp);
        if (pgrp != group || state == 'X')
            continue;
        // A process whose first thread has ended shows as a zombie while its other threads are
        // still on their way out, and its files (a server's listening socket) are closed only
        // when the last of them has gone.
        if (state != 'Z' || numeric_proc_entries(fmt::format("/proc/{}/task", pid).c_str()).size() > 1)
            return true;
    }
    return false;
}

bool wait_for_group_end(int group, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_group_alive(group)) {
        // The deadline is tested after a look at the group, so a limit of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::usleep(10000);
    }
    return true;
}

bool kill_process_tree(ProcessId id)
{
    if (id.pid <= 1 || id.pid == ::getpid())
        return false;
    auto live_start_time = process_start_time(id.pid);
    // Unlike terminate_process_tree(), this goes on when the process is gone: a group can outlast
    // its leader, and its remaining members are still reached through the group number.
    if (id.start_time && live_start_time && *id.start_time != *live_start_time)
        return false;

    // Only a group the process leads is ours to end; never our own.
    bool leads_group = live_start_time ? ::getpgid(id.pid) == id.pid : true;
    bool group_signalled = false;
    if (leads_group && id.pid != ::getpgrp())
        group_signalled = ::kill(-id.pid, SIGSTOP) == 0;

    // Freeze the tree first so that nothing forks while it is being listed; a few rounds catch
    // the children that were started between two listings.
    std::map<int, uint64_t> descendants;
    bool root_signalled = false;
    if (live_start_time) {
        root_signalled = ::kill(id.pid, SIGSTOP) == 0;
        // A quiet tree with descendants takes two rounds: the first records and stops them, the
        // second finds nothing new and ends the loop. The cap of 8 bounds the work when new ones
        // keep turning up.
        for (int round = 0; round < 8; ++round) {
            bool grew = false;
            for (auto [pid, start_time] : find_descendants(id.pid)) {
                if (descendants.emplace(pid, start_time).second) {
                    grew = true;
                    signal_if_same(pid, start_time, SIGSTOP);
                }
            }
            if (!grew)
                break;
        }
    }

    // SIGKILL also ends stopped processes, so no SIGCONT is needed before it.
    if (group_signalled)
        ::kill(-id.pid, SIGKILL);
    if (live_start_time)
        root_signalled = ::kill(id.pid, SIGKILL) == 0 || root_signalled;
    // Reaches descendants that moved to a group or session of their own, which the group signal
    // misses.
    for (auto [pid, start_time] : descendants)
        signal_if_same(pid, start_time, SIGKILL);
    return group_signalled || root_signalled;
}

}
