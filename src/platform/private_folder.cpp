/*
 * Finds or makes the per-user base folder, then creates uniquely named folders below it or new
 * files at a given path. make_private_folder goes through private_base_folder on each call, so the
 * base's type, owner and mode are checked anew each time. Failures come back as text for the
 * caller.
 */
#include "platform/private_folder.h"

#include "platform/fd.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

namespace ostley::platform {

namespace {

    // A folder of ours: made 0700 when missing; an existing one must be a real folder we own.
    Result<void> ensure_own_folder(std::string const& path)
    {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(fmt::format("cannot create {}: {}", path, system_error_text(errno)));
        // lstat looks at the entry itself, so a link is refused even when it leads to a folder
        // this user owns. The owner is checked before the mode is changed.
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            return fail(fmt::format("cannot read {}: {}", path, system_error_text(errno)));
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            return fail(fmt::format("{} is not a folder of this user's own", path));
        // Any group or other bit triggers the change: 0755 & 0077 is 0055, so that folder becomes
        // 0700.
        if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
            return fail(fmt::format("cannot make {} private: {}", path, system_error_text(errno)));
        return {};
    }

}

Result<std::string> private_base_folder()
{
    std::string base;
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else {
        auto home = home_folder();
        if (!home)
            return fail("no home directory");
        base = (*home / ".cache").string();
        // Only this fallback makes its parent folder; a folder named by either variable must
        // already exist, or making the subfolder fails.
        if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(fmt::format("cannot create {}: {}", base, system_error_text(errno)));
    }
    std::string folder = base + "/vemra-ostley";
    TRY(ensure_own_folder(folder));
    return folder;
}

Result<std::string> make_private_folder(std::string_view prefix)
{
    std::string pattern = fmt::format("{}/{}XXXXXX", TRY(private_base_folder()), prefix);
    // mkdtemp replaces the six X characters in place, so `pattern` holds the finished path
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        return fail(fmt::format("cannot create a private folder: {}", system_error_text(errno)));
    return pattern;
}

Result<void> create_new_file(std::string const& path)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return fail(fmt::format("cannot create {}: {}", path, system_error_text(errno)));
    return {};
}

}
