#include "platform/atomic_write.h"

#include "platform/crypto.h"
#include "platform/fd.h"
#include "platform/system_error.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley {

namespace {

    std::unexpected<Error> system_failure(int error_number)
    {
        return fail(platform::system_error_text(error_number));
    }

    Result<void> write_and_flush(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t count = ::write(fd, bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return system_failure(errno);
            bytes.remove_prefix(size_t(count));
        }
        if (::fsync(fd) != 0)
            return system_failure(errno);
        return {};
    }

    // The pid of the writer that named `entry` a temporary of `name`, or 0 when it is not one:
    // "." + name + "." + decimal pid, then "." + letters and digits (or nothing, as older writers
    // named them), then ".tmp".
    pid_t temporary_writer(std::string_view entry, std::string_view name)
    {
        if (!entry.starts_with('.') || !entry.substr(1).starts_with(name) || !entry.ends_with(".tmp"))
            return 0;
        auto middle = entry.substr(1 + name.size());
        middle.remove_suffix(4);
        if (!middle.starts_with('.'))
            return 0;
        middle.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < middle.size() && digits < 10 && middle[digits] >= '0' && middle[digits] <= '9')
            ++digits;
        if (digits == 0 || (digits < middle.size() && middle[digits] != '.'))
            return 0;
        for (char c : middle.substr(digits == middle.size() ? digits : digits + 1)) {
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return 0;
        }
        auto pid = std::stoll(std::string(middle.substr(0, digits)));
        return pid > 0 && pid <= 0x7fffffff ? pid_t(pid) : 0;
    }

    bool is_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

    // Removes the temporaries of `name` whose writer has ended: plain files of this user only, so
    // nothing else that happens to be named like one is touched.
    void remove_stale_temporaries(int folder, std::string_view name)
    {
        int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing_fd < 0)
            return;
        DIR* listing = ::fdopendir(listing_fd);
        if (!listing) {
            ::close(listing_fd);
            return;
        }
        while (auto* entry = ::readdir(listing)) {
            pid_t writer = temporary_writer(entry->d_name, name);
            if (writer == 0 || is_running(writer))
                continue;
            struct stat info { };
            if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
                ::unlinkat(folder, entry->d_name, 0);
        }
        ::closedir(listing);
    }

}

Result<void> write_atomic(std::filesystem::path const& target, std::string_view bytes)
{
    auto parent = target.parent_path();
    if (parent.empty() || !target.has_filename())
        return fail("no parent dir");

    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        return system_failure(error.value());
    platform::Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return system_failure(errno);

    return platform::write_atomic_in(folder.get(), target.filename().string(), bytes);
}

}

namespace ostley::platform {

Result<void> write_atomic_in(int folder, std::string const& name, std::string_view bytes)
{
    remove_stale_temporaries(folder, name);

    // A name nobody can guess for every write: no two writers ever share a temporary file, and no
    // link planted beforehand can stand in its place.
    auto random = TRY(random_bytes(8));
    std::string suffix;
    for (unsigned char c : random)
        suffix += fmt::format("{:02x}", c);
    auto temporary = fmt::format(".{}.{}.{}.tmp", name, ::getpid(), suffix);

    Fd file(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file)
        return system_failure(errno);
    auto written = write_and_flush(file.get(), bytes);
    if (written && ::close(file.release()) != 0)
        written = system_failure(errno);
    if (written && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        written = system_failure(errno);
    if (!written)
        ::unlinkat(folder, temporary.c_str(), 0);
    return written;
}

}
