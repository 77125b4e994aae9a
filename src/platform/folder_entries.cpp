/*
 * Opens, lists, stats and reads folders and files through raw descriptors, giving back errno or
 * nothing on failure. A walk starts at a path opened with links followed; each step below it opens
 * one name with O_NOFOLLOW and compares the device with the root's. Listings take raw directory
 * records from the kernel and ask for an entry's status only when the record has no kind. Every
 * full status goes through one conversion from `struct stat`.
 */
#include "platform/folder_entries.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    EntryKind kind_of_mode(mode_t mode)
    {
        if (S_ISLNK(mode))
            return EntryKind::Link;
        if (S_ISDIR(mode))
            return EntryKind::Folder;
        if (S_ISREG(mode))
            return EntryKind::File;
        return EntryKind::Other;
    }

    // The kind in the directory record is taken as it is, which saves a system call per entry;
    // only DT_UNKNOWN goes on to fstatat. The name is looked up again there, so an entry removed
    // since the listing gives ENOENT.
    std::expected<EntryKind, int> kind_of(int folder, char const* name, unsigned char type)
    {
        switch (type) {
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_LNK:
            return EntryKind::Link;
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::Other;
        }
        struct stat info { };
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(errno);
        return kind_of_mode(info.st_mode);
    }

}

EntryStatus entry_status_of(std::string name, struct stat const& info)
{
    // The seconds are widened to 64 bits before the multiplication: 5 s and 20 ns become
    // 5'000'000'020.
    return EntryStatus { std::move(name), kind_of_mode(info.st_mode), static_cast<std::uint64_t>(info.st_size),
        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, static_cast<std::uint64_t>(info.st_ino),
        info.st_dev, static_cast<std::uint32_t>(info.st_mode & 07777) };
}

std::optional<EntryStatus> status_at(int folder, std::string const& name, Links links)
{
    struct stat info { };
    if (::fstatat(folder, name.c_str(), &info, links == Links::NoFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return std::nullopt;
    return entry_status_of(name, info);
}

std::optional<EntryStatus> status_of(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return entry_status_of({}, info);
}

std::expected<Fd, int> open_folder_path(std::string const& path)
{
    Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::unexpected(errno);
    return folder;
}

// O_NOFOLLOW covers the last component alone, so `name` has to be a single entry name for links to
// be refused throughout.
std::expected<Fd, int> open_subfolder(int folder, std::string const& name)
{
    Fd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub)
        return std::unexpected(errno);
    return sub;
}

std::expected<Fd, int> open_file_at(int folder, std::string const& name)
{
    Fd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::unexpected(errno);
    return file;
}

std::expected<void, int> read_folder_names(int folder, std::function<void(char const* name, unsigned char type)> const& take)
{
    // Read straight from the descriptor: a listing through opendir costs a copy of it, a look at it
    // and changes of its flags, which in a walk of many small folders is a good part of each one's
    // time.
    if (::lseek(folder, 0, SEEK_SET) != 0)
        return std::unexpected(errno);
    // The kernel fills this with whole records that are read in place, hence the alignment.
    alignas(dirent64) char buffer[16384];
    for (;;) {
        auto got = ::getdents64(folder, buffer, sizeof buffer);
        // Names from earlier batches have already gone to `take` when a later one fails.
        if (got < 0)
            return std::unexpected(errno);
        if (got == 0)
            return {};
        for (std::size_t at = 0; at < std::size_t(got);) {
            auto const* entry = reinterpret_cast<dirent64 const*>(buffer + at);
            // Records vary in length with their names, so d_reclen, not the size of the struct,
            // leads to the next one.
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                take(entry->d_name, entry->d_type);
        }
    }
}

// Opening "." gives a listing position of its own, which a dup would share with the caller's
// descriptor. A failure partway drops the entries gathered so far.
std::expected<std::vector<FolderEntry>, int> read_folder_entries(int folder)
{
    // A fresh descriptor on the same folder, so that the caller's listing position is not moved.
    Fd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own)
        return std::unexpected(errno);
    std::vector<FolderEntry> entries;
    auto read = read_folder_names(own.get(), [&](char const* name, unsigned char type) {
        // An entry that vanished or cannot be read is left out.
        if (auto kind = kind_of(own.get(), name, type))
            entries.push_back(FolderEntry { std::string(name), *kind });
    });
    if (!read)
        return std::unexpected(read.error());
    return entries;
}

std::expected<dev_t, int> device_of(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return std::unexpected(errno);
    return info.st_dev;
}

std::optional<WalkRoot> open_walk_root(std::string const& path)
{
    auto folder = open_folder_path(path);
    if (!folder)
        return std::nullopt;
    auto device = device_of(folder->get());
    if (!device)
        return std::nullopt;
    return WalkRoot { std::move(*folder), *device };
}

std::optional<Fd> enter_subfolder(int folder, std::string const& name, dev_t device)
{
    auto sub = open_subfolder(folder, name);
    if (!sub)
        return std::nullopt;
    auto sub_device = device_of(sub->get());
    // The device is read from the opened descriptor, so the folder compared is the very one
    // returned, even if the name is changed meanwhile.
    if (!sub_device || *sub_device != device)
        return std::nullopt;
    return std::move(*sub);
}

// Each read asks for no more than what is left: with a limit of 100000 the first asks for 65536
// bytes and, if filled, the next for 34464. A limit of 0 gives an empty string without reading. A
// result of exactly `limit` bytes does not tell whether more follows.
std::expected<std::string, int> read_up_to(int fd, std::uint64_t limit)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        auto want = std::min<std::uint64_t>(sizeof buffer, limit - bytes.size());
        auto got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}
