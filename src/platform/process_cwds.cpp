#include "platform/process_cwds.h"
#include "platform/read_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostley::platform {

namespace {

    // Where a link of the process table points; the error is the call's errno, ENAMETOOLONG for a
    // target longer than a path may be.
    std::expected<std::string, int> link_target(std::filesystem::path const& link)
    {
        char target[4096];
        auto length = ::readlink(link.c_str(), target, sizeof target);
        if (length < 0)
            return std::unexpected(errno);
        if (static_cast<std::size_t>(length) >= sizeof target)
            return std::unexpected(ENAMETOOLONG);
        return std::string(target, static_cast<std::size_t>(length));
    }

    bool is_pid_name(std::string_view name)
    {
        return !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
    }

    bool lies_at_or_below(std::filesystem::path const& path, std::filesystem::path const& folder)
    {
        auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
        (void)path_at;
        return folder_end == folder.end();
    }

    // The real user id of the process, from its status file (which every user may read). Like every
    // /proc read here it goes through read_whole_file: a process that ends while its file is read
    // fails the read (ESRCH), which must be an answer of nothing, not a stream's exception.
    std::optional<unsigned long> process_uid(std::filesystem::path const& process)
    {
        auto text = read_whole_file(process / "status", 65536);
        if (!text)
            return std::nullopt;
        std::istringstream status(*text);
        for (std::string line; std::getline(status, line);) {
            if (!line.starts_with("Uid:"))
                continue;
            std::istringstream fields(line.substr(4));
            unsigned long uid = 0;
            if (fields >> uid)
                return uid;
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The process's /proc stat line; nothing when it cannot be read. A process that ends while its
    // file is read makes the read fail (ESRCH): that is an answer of nothing here, never an exception
    // out of the scan.
    std::optional<std::string> stat_line(std::filesystem::path const& process)
    {
        return read_whole_file(process / "stat", 4096);
    }

    // The fields of a stat line that follow the command name, which may itself hold blanks and
    // parentheses: the first is the state (field 3 of proc(5)), so field n is at n - 3. Empty when
    // the line has no command name.
    std::vector<std::string> fields_after_name(std::string const& line)
    {
        auto close = line.rfind(')');
        if (close == std::string::npos)
            return {};
        std::istringstream stream(line.substr(close + 1));
        std::vector<std::string> fields;
        for (std::string field; stream >> field;)
            fields.push_back(std::move(field));
        return fields;
    }

    // Whether the process is one of the kernel's own threads (PF_KTHREAD in the flags, field 9 of its
    // stat line). Some systems close their folder links even to root, kdevtmpfs's among them.
    bool kernel_thread(std::filesystem::path const& process)
    {
        constexpr unsigned long pf_kthread = 0x00200000;
        auto read = stat_line(process);
        if (!read)
            return false;
        auto fields = fields_after_name(*read);
        if (fields.size() <= 9 - 3)
            return false;
        std::string const& field = fields[9 - 3];
        unsigned long flags = 0;
        auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), flags);
        return error == std::errc {} && end == field.data() + field.size() && (flags & pf_kthread);
    }

    // Whether a process whose link could not be read may still work inside the folder: any of the
    // user's own processes may, the system's first process and the kernel's threads never do.
    bool unreadable_counts(std::filesystem::path const& process, std::string_view pid)
    {
        if (pid == "1" || kernel_thread(process))
            return false;
        auto uid = process_uid(process);
        return !uid || *uid == ::geteuid();
    }

    // The program a process runs, from its exe link; empty when it cannot be read.
    std::string program_of(std::filesystem::path const& process) { return link_target(process / "exe").value_or(""); }

    // Whether the process is a git run of this program's own (a child of it whose command is git, or
    // that still runs this program: started in the copy's folder, it has not yet begun git): the
    // program looks at a copy through git while it asks who else works there, and those runs end
    // with the look; they are nobody using the copy. Nothing when the process has ended since (its
    // stat file, which everyone may read, is gone or fails to read).
    std::optional<bool> own_git_run(std::filesystem::path const& process, std::string_view self, std::string const& self_program)
    {
        auto read = stat_line(process);
        if (!read)
            return std::nullopt;
        std::string const& text = *read;
        auto open = text.find(" (");
        auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            return false;
        bool git = std::string_view(text).substr(open + 2, close - open - 2) == "git";
        auto fields = fields_after_name(text);
        if (fields.size() < 2)
            return false;
        std::string const& state = fields[0];
        std::string const& parent = fields[1];
        // A run being reaped reads as dead ("X") or a zombie ("Z") with no parent left ("0"): it has
        // ended, whoever started it.
        if (state == "X" || state == "Z")
            return std::nullopt;
        if (parent != self)
            return false;
        return git || (!self_program.empty() && program_of(process) == self_program);
    }

}

namespace {

    CwdAnswer scan_once(std::filesystem::path const& folder, std::filesystem::path const& proc_root)
    {
        if (folder.empty() || !folder.is_absolute())
            return CwdAnswer::Unknown;
        auto base = folder.has_filename() ? folder : folder.parent_path();
        DIR* listing = ::opendir(proc_root.c_str());
        if (!listing)
            return CwdAnswer::Unknown;
        auto self = std::to_string(::getpid());
        auto self_program = program_of(proc_root / self);
        bool complete = true;
        bool inside = false;
        while (auto* entry = ::readdir(listing)) {
            std::string_view name(entry->d_name);
            if (!is_pid_name(name) || name == self)
                continue;
            auto target = link_target(proc_root / name / "cwd");
            if (!target) {
                // ENOENT: the process ended meanwhile, or it is a zombie, which works nowhere.
                if (target.error() == ENAMETOOLONG || (target.error() != ENOENT && unreadable_counts(proc_root / name, name)))
                    complete = false;
                continue;
            }
            if (!lies_at_or_below(std::filesystem::path(*target), base))
                continue;
            auto own = own_git_run(proc_root / name, self, self_program);
            if (own && !*own) {
                inside = true;
                break;
            }
        }
        ::closedir(listing);
        if (inside)
            return CwdAnswer::Inside;
        return complete ? CwdAnswer::None : CwdAnswer::Unknown;
    }

}

CwdAnswer process_cwd_within(std::filesystem::path const& folder, std::filesystem::path const& proc_root)
{
    // A process is closed to others for a moment while it starts a privileged program; looking again
    // shortly after settles most of those.
    auto answer = scan_once(folder, proc_root);
    for (int retry = 0; retry < 3 && answer == CwdAnswer::Unknown; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answer = scan_once(folder, proc_root);
    }
    return answer;
}

namespace {

    // Seconds since 1970 at which the system booted, from /proc/stat.
    std::optional<double> boot_time(std::filesystem::path const& proc_root)
    {
        auto text = read_whole_file(proc_root / "stat", 1 << 20);
        if (!text)
            return std::nullopt;
        std::istringstream stat(*text);
        for (std::string line; std::getline(stat, line);) {
            if (line.starts_with("btime "))
                return std::stod(line.substr(6));
        }
        return std::nullopt;
    }

    // The state (field 3) and start time (field 22) of /proc/<pid>/stat.
    std::optional<std::pair<char, std::uint64_t>> state_and_start(std::filesystem::path const& process)
    {
        auto read = stat_line(process);
        if (!read)
            return std::nullopt;
        auto fields = fields_after_name(*read);
        if (fields.size() <= 22 - 3)
            return std::nullopt;
        char state = fields[0][0];
        std::string const& field = fields[22 - 3];
        std::uint64_t start = 0;
        auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), start);
        if (error != std::errc {})
            return std::nullopt;
        return std::pair { state, start };
    }

}

OpenAnswer file_open_by_any_process(std::filesystem::path const& file)
{
    struct stat wanted { };
    if (::lstat(file.c_str(), &wanted) != 0)
        return OpenAnswer::None;
    DIR* listing = ::opendir("/proc");
    if (!listing)
        return OpenAnswer::Unknown;
    std::filesystem::path proc_root("/proc");
    bool complete = true;
    bool open = false;
    while (auto* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (!is_pid_name(name))
            continue;
        auto descriptors = proc_root / name / "fd";
        int folder = ::open(descriptors.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            if (errno != ENOENT && unreadable_counts(proc_root / name, name))
                complete = false;
            continue;
        }
        DIR* fds = ::fdopendir(folder);
        if (!fds) {
            ::close(folder);
            complete = false;
            continue;
        }
        while (auto* fd = ::readdir(fds)) {
            if (!is_pid_name(fd->d_name))
                continue;
            struct stat info { };
            // The descriptor's link leads to the open file itself, whatever its name now.
            if (::fstatat(::dirfd(fds), fd->d_name, &info, 0) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) {
                open = true;
                break;
            }
        }
        ::closedir(fds);
        if (open)
            break;
    }
    ::closedir(listing);
    if (open)
        return OpenAnswer::Open;
    return complete ? OpenAnswer::None : OpenAnswer::Unknown;
}

std::optional<double> earliest_process_start(
    std::string_view name, std::vector<std::filesystem::path> const& folders, std::filesystem::path const& proc_root)
{
    auto booted = boot_time(proc_root);
    long ticks = ::sysconf(_SC_CLK_TCK);
    if (!booted || ticks <= 0)
        return 0.0;
    DIR* listing = ::opendir(proc_root.c_str());
    if (!listing)
        return 0.0;
    std::optional<double> earliest;
    while (auto* entry = ::readdir(listing)) {
        std::string_view pid(entry->d_name);
        if (!is_pid_name(pid))
            continue;
        auto comm_text = read_whole_file(proc_root / pid / "comm", 4096);
        if (!comm_text)
            continue;
        std::string comm = comm_text->substr(0, comm_text->find('\n'));
        if (comm != name && !(comm.size() > name.size() && comm.starts_with(name) && comm[name.size()] == '-'))
            continue;
        auto target = link_target(proc_root / pid / "cwd");
        // A process that is ending lets its working folder go after its files and before it is a
        // zombie; it works nowhere any more. Under a busy machine other programs' gits are caught in
        // that moment all the time, and counting them would keep a merge from a lock nobody holds.
        if (!target && (target.error() == ENOENT || target.error() == ESRCH))
            continue;
        if (target) {
            std::filesystem::path cwd(*target);
            if (std::ranges::none_of(folders, [&](std::filesystem::path const& folder) { return lies_at_or_below(cwd, folder); }))
                continue;
        }
        auto facts = state_and_start(proc_root / pid);
        if (!facts || facts->first == 'Z' || facts->first == 'X')
            continue;
        double start = *booted + double(facts->second) / double(ticks);
        if (!earliest || start < *earliest)
            earliest = start;
    }
    ::closedir(listing);
    return earliest;
}

}
