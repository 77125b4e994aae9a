#include "orchestration/agent_folders.h"

#include "platform/system_error.h"
#include "tools/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace ostley::orchestration {

Result<std::string> canonical_folder(std::string_view folder)
{
    std::string path(folder);
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return fail(fmt::format("{}: {}", folder, platform::system_error_text(errno)));
    return std::string(resolved);
}

Result<std::vector<FolderEntry>> list_real_folders(platform::Fd folder)
{
    int fd = folder.get();
    DIR* listing = ::fdopendir(folder.release());
    if (!listing) {
        int error = errno;
        ::close(fd);
        return fail(platform::system_error_text(error));
    }
    std::vector<FolderEntry> entries;
    errno = 0;
    while (auto* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info { };
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        auto mtime = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        entries.push_back(FolderEntry { tools::decode_utf8_lossy(name), mtime });
    }
    ::closedir(listing);
    return entries;
}

void sort_newest_first(std::vector<FolderEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](FolderEntry const& a, FolderEntry const& b) {
        if (a.mtime_ns != b.mtime_ns)
            return a.mtime_ns > b.mtime_ns;
        return a.name < b.name;
    });
}

}
