#include "platform/process_cwds.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace ostley::platform {

namespace {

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

    // The real user id of the process, from its status file (which every user may read).
    std::optional<unsigned long> process_uid(std::filesystem::path const& process)
    {
        std::ifstream status(process / "status");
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

    // Whether a process whose link could not be read may still work inside the folder.
    bool unreadable_counts(std::filesystem::path const& process, std::string_view pid)
    {
        if (pid == "1")
            return false;
        auto uid = process_uid(process);
        return !uid || *uid == ::geteuid();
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
        bool complete = true;
        bool inside = false;
        std::string link;
        while (auto* entry = ::readdir(listing)) {
            std::string_view name(entry->d_name);
            if (!is_pid_name(name) || name == self)
                continue;
            link = (proc_root / name / "cwd").string();
            char target[4096];
            auto length = ::readlink(link.c_str(), target, sizeof target);
            if (length < 0) {
                // ENOENT: the process ended meanwhile, or it is a zombie, which works nowhere.
                if (errno != ENOENT && unreadable_counts(proc_root / name, name))
                    complete = false;
                continue;
            }
            if (static_cast<std::size_t>(length) >= sizeof target) {
                complete = false;
                continue;
            }
            if (lies_at_or_below(std::filesystem::path(std::string(target, static_cast<std::size_t>(length))), base)) {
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

}
