#include "platform/nofollow_fs.h"

#include "platform/system_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ostley::platform {

namespace {

    constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

    std::unexpected<FolderError> refuse(FolderFailure failure, std::string path, std::string message)
    {
        return std::unexpected(FolderError { failure, std::move(path), std::move(message) });
    }

    // Tells why a component could not be opened as a folder: O_NOFOLLOW reports a link as ELOOP
    // (or ENOTDIR together with O_DIRECTORY on some kernels), so the entry is looked at once more.
    std::unexpected<FolderError> explain(int parent, std::string const& name, std::string path, int error)
    {
        struct stat info { };
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                return refuse(FolderFailure::Link, path,
                    fmt::format("Vemra won't use {}: it is a link, and Vemra doesn't follow links there.", path));
            if (!S_ISDIR(info.st_mode))
                return refuse(FolderFailure::NotFolder, path, fmt::format("{} is not a folder.", path));
        }
        return refuse(FolderFailure::System, path, fmt::format("could not open {}: {}", path, system_error_text(error)));
    }

}

std::expected<Fd, FolderError> open_folder_beneath(std::string_view root, std::string_view relative, CreateMissing create)
{
    std::string path(root);
    Fd current(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return refuse(FolderFailure::System, path, fmt::format("could not open {}: {}", path, system_error_text(errno)));

    std::size_t start = 0;
    while (start <= relative.size()) {
        auto end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string name(relative.substr(start, end - start));
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += name;
        if (name == "..")
            return refuse(FolderFailure::System, path, fmt::format("{} leaves the folder it must stay in.", path));

        int opened = ::openat(current.get(), name.c_str(), folder_flags);
        if (opened < 0 && errno == ENOENT && create == CreateMissing::Yes) {
            // Another thread or process may make it at the same moment; either way it is then opened
            // without following links, so a link put there meanwhile is still refused.
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return refuse(FolderFailure::System, path, fmt::format("could not create {}: {}", path, system_error_text(errno)));
            opened = ::openat(current.get(), name.c_str(), folder_flags);
        }
        if (opened < 0)
            return explain(current.get(), name, path, errno);
        current.reset(opened);
    }
    return current;
}

}
