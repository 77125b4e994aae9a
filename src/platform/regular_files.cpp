#include "platform/regular_files.h"

#include "platform/root_reads.h"
#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    std::unexpected<Error> system_failure(int error) { return std::unexpected(Error { system_error_text(error) }); }

    Result<Fd> checked_regular(Fd file)
    {
        struct stat info { };
        if (::fstat(file.get(), &info) != 0)
            return system_failure(errno);
        if (!S_ISREG(info.st_mode))
            return fail("not a regular file");
        return file;
    }

    // `root` joined with `components` opened in one resolution by the kernel, which refuses a link at
    // any component below the root as the walk of join_no_symlink does: three system calls, where the
    // walk takes two a component and two more (ten for a Codex transcript three folders below its
    // root, about a twentieth of what a summary of one costs). Nothing where the kernel cannot (too
    // old, or a sandbox that forbids the call), where a component is not a plain name, or where the
    // root does not open: the walk then answers as it always has.
    std::optional<Result<Fd>> open_beneath_at_once(std::string const& root, std::vector<std::string> const& components)
    {
        std::string relative;
        for (auto const& name : components) {
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
                return std::nullopt;
            if (!relative.empty())
                relative += '/';
            relative += name;
        }
        Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            return std::nullopt;
        // The walk's own flags for a last component that is not a folder: a FIFO does not stall
        // the open, and is refused as not regular afterwards.
        open_how how {};
        how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long opened = ::syscall(SYS_openat2, folder.get(), relative.c_str(), &how, sizeof how);
        if (opened >= 0)
            return checked_regular(Fd(int(opened)));
        if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG)
            return std::nullopt;
        if (errno == ELOOP)
            return fail("symlink");
        return system_failure(errno);
    }

    std::optional<FileStamp> stamp_of(struct stat const& info)
    {
        if (info.st_mtim.tv_sec < 0)
            return std::nullopt;
        return FileStamp { std::uint64_t(info.st_mtim.tv_sec) * 1000 + std::uint64_t(info.st_mtim.tv_nsec) / 1'000'000,
            std::uint64_t(info.st_size) };
    }

}

Result<Fd> open_regular_file(std::filesystem::path const& path)
{
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return system_failure(errno);
    return checked_regular(std::move(file));
}

Result<Fd> open_regular_beneath(std::filesystem::path const& root, std::vector<std::string> const& components)
{
    if (components.empty())
        return fail("not a regular file");
    if (auto opened = open_beneath_at_once(root.string(), components))
        return std::move(*opened);
    auto opened = join_no_symlink(root.string(), components);
    if (!opened)
        return fail(opened.error().text);
    return checked_regular(std::move(*opened));
}

Result<std::size_t> read_some(Fd const& file, char* buffer, std::size_t size)
{
    while (true) {
        ssize_t count = ::read(file.get(), buffer, size);
        if (count >= 0)
            return std::size_t(count);
        // A regular file opened without blocking never answers EAGAIN; EINTR is retried.
        if (errno != EINTR)
            return system_failure(errno);
    }
}

Result<std::string> read_rest(Fd const& file, std::uint64_t limit)
{
    // Read straight into the text, sized from the file's length (plus one byte to see its end).
    std::uint64_t expected = 0;
    struct stat info { };
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0)
        expected = std::uint64_t(info.st_size);
    std::string text(std::size_t(std::min<std::uint64_t>(std::max<std::uint64_t>(expected + 1, 4096), limit)), '\0');
    std::size_t have = 0;
    while (have < limit) {
        if (have == text.size())
            text.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(text.size()) * 2, limit)));
        auto count = read_some(file, text.data() + have, text.size() - have);
        if (!count)
            return std::unexpected(std::move(count.error()));
        if (*count == 0)
            break;
        have += *count;
    }
    text.resize(have);
    return text;
}

Result<void> seek_to(Fd const& file, std::uint64_t offset)
{
    if (::lseek(file.get(), off_t(offset), SEEK_SET) < 0)
        return system_failure(errno);
    return {};
}

std::optional<FileStamp> file_stamp(Fd const& file)
{
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return std::nullopt;
    return stamp_of(info);
}

std::optional<FileStamp> file_stamp(std::filesystem::path const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return stamp_of(info);
}

std::optional<std::string> read_regular_file(std::filesystem::path const& path)
{
    auto file = open_regular_file(path);
    if (!file)
        return std::nullopt;
    auto text = read_rest(*file);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

}
