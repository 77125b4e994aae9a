/*
 * Opens, lists, reads, writes, renames and removes entries relative to an open folder descriptor,
 * and adds helpers that act on a descriptor or a whole path. The Folder methods that take a
 * relative path split it into components and walk them one at a time, so the kernel never resolves
 * a multi-component path that could pass through a link. Most of them then act on the last name
 * within the parent folder's descriptor, which stays open until the call is done. System error
 * numbers are sorted into a few failure kinds, which callers here branch on, and carried with a
 * path for the text.
 */
#include "platform/folder.h"

#include "base/path_text.h"
#include "platform/atomic_write.h"
#include "platform/fd_tree.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    // O_NOFOLLOW guards only the last component of the path given to open, so these flags refuse
    // links on the way only when names are opened singly, as walk does.
    constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    // ENOTEMPTY counts as Exists because content in the way is what stops the removal of a folder
    // or a rename onto one. The NotFound answer matters beyond the text: remove_tree and
    // remove_path_tree turn it into success.
    FileFailure failure_of(int error)
    {
        switch (error) {
        case ENOENT:
            return FileFailure::NotFound;
        case EEXIST:
        case ENOTEMPTY:
            return FileFailure::Exists;
        case ELOOP:
            return FileFailure::Link;
        case ENOTDIR:
            return FileFailure::NotFolder;
        case EISDIR:
            return FileFailure::NotFile;
        default:
            return FileFailure::System;
        }
    }

    std::unexpected<FileError> refuse(FileFailure failure, std::string path, std::string text)
    {
        return std::unexpected(FileError { failure, std::move(path), std::move(text) });
    }

    std::unexpected<FileError> system_failure(std::string path, int error)
    {
        return refuse(failure_of(error), std::move(path), system_error_text(error));
    }

    // The components of a relative path; an absolute path or a ".." refused.
    FileResult<std::vector<std::string>> components_of(std::string_view display, std::string_view relative)
    {
        // An absolute path must be refused here, since splitting would drop the empty first
        // component and quietly treat "/etc" as "etc" below the handle.
        if (relative.starts_with('/'))
            return refuse(FileFailure::Outside, joined_path(display, relative), "the path is not relative");
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= relative.size()) {
            // Without a further slash, find answers npos and the end becomes the size. "a//./b/"
            // gives "a", "", ".", "b" and "", of which "a" and "b" are kept; an empty path gives
            // an empty list, which callers treat as the folder itself or refuse.
            auto end = std::min(relative.find('/', start), relative.size());
            auto name = relative.substr(start, end - start);
            start = end + 1;
            if (name.empty() || name == ".")
                continue;
            // Refused wherever it stands, even in "a/../b", which by its text stays inside: ".."
            // is resolved by the kernel from the folder really reached, not from the text.
            if (name == "..")
                return refuse(FileFailure::Outside, joined_path(display, relative), "the path leaves its folder");
            parts.emplace_back(name);
        }
        return parts;
    }

    // Why a component could not be opened as a folder: O_NOFOLLOW reports a link as ELOOP (or
    // ENOTDIR together with O_DIRECTORY), so the entry is looked at once more.
    std::unexpected<FileError> explain_folder(int parent, std::string const& name, std::string path, int error)
    {
        // This second look only picks the better text. The open has already failed, so an entry
        // changed in between alters the explanation but grants nothing; if the look fails too or
        // finds a folder, the error of the open is told.
        struct stat info { };
        if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                return refuse(FileFailure::Link, std::move(path), "it is a link, which is not followed here");
            if (!S_ISDIR(info.st_mode))
                return refuse(FileFailure::NotFolder, std::move(path), "it is not a folder");
        }
        return system_failure(std::move(path), error);
    }

    // A folder reached beneath a handle: a new descriptor, or the handle's own when no component
    // was walked.
    struct Reached {
        // Empty when no component was walked; `fd` then borrows the starting handle's descriptor,
        // so a Reached must not outlive that handle. Otherwise `fd` is the number held here.
        Fd owned;
        int fd { -1 };
        std::string display;
    };

    // Opens the first `count` components, each from the descriptor of the one before, so a folder
    // renamed meanwhile cannot redirect the steps already taken. `device` is compared only when
    // crossing is refused. With a count of 0 nothing is opened and the start itself is answered.
    FileResult<Reached> walk(int start, dev_t device, std::string const& display, std::vector<std::string> const& parts,
        std::size_t count, CreateMissing create, Crossing crossing)
    {
        Reached reached { Fd(), start, display };
        for (std::size_t i = 0; i < count; ++i) {
            auto const& name = parts[i];
            // Extended before the open, so a failure names the component that stopped the walk:
            // with "a/b/c" and a missing "b", the text ends in "a/b".
            reached.display = joined_path(reached.display, name);
            int opened = ::openat(reached.fd, name.c_str(), folder_flags);
            // The folder is tried first and made only on ENOENT, so existing folders keep their
            // mode. New ones get 0777 less the process's umask.
            if (opened < 0 && errno == ENOENT && create == CreateMissing::Yes) {
                // Another thread or process may make it at the same moment; either way it is then
                // opened without following links, so a link put there meanwhile is still refused.
                if (::mkdirat(reached.fd, name.c_str(), 0777) != 0 && errno != EEXIST)
                    return system_failure(reached.display, errno);
                opened = ::openat(reached.fd, name.c_str(), folder_flags);
            }
            if (opened < 0)
                return explain_folder(reached.fd, name, reached.display, errno);
            Fd next(opened);
            if (crossing == Crossing::Refused) {
                // Asked of the opened descriptor rather than of the name, so the folder checked is
                // the very one the walk goes on from. Each step is compared with the starting
                // device, so a path cannot leave it and come back.
                struct stat info { };
                if (::fstat(next.get(), &info) != 0)
                    return system_failure(reached.display, errno);
                if (info.st_dev != device)
                    return refuse(FileFailure::OtherDevice, reached.display, "it lies on another file system");
            }
            // The previous folder is given up only now, after the next was opened from it.
            reached.owned = std::move(next);
            reached.fd = reached.owned.get();
        }
        return reached;
    }

    // The folder holding the last component of `relative`, and that component's name.
    struct Parent {
        Reached folder;
        std::string name;
        std::string path; // the whole path, for texts
    };

    // Splits off the last name and walks the rest: for "a/b/c" it opens "a" and "b" and answers
    // the name "c". The last entry is neither opened nor required to exist, which lets the
    // creating calls use this too. A missing folder on the way fails, and mount points may be
    // crossed.
    FileResult<Parent> parent_of(int start, dev_t device, std::string const& display, std::string_view relative)
    {
        auto parts = components_of(display, relative);
        if (!parts)
            return std::unexpected(std::move(parts.error()));
        // An empty path or "." leaves no name to act on; without this check the count below would
        // wrap around from 0.
        if (parts->empty())
            return refuse(FileFailure::Outside, display, "no name was given");
        auto reached = walk(start, device, display, *parts, parts->size() - 1, CreateMissing::No, Crossing::Allowed);
        if (!reached)
            return std::unexpected(std::move(reached.error()));
        // Built before the next line moves the display and the name away.
        auto path = joined_path(reached->display, parts->back());
        return Parent { std::move(*reached), std::move(parts->back()), std::move(path) };
    }

    // Takes the descriptor over and hands it back only for a regular file. Checking the descriptor
    // instead of the name means the file judged is the one later read or written.
    FileResult<Fd> checked_file(Fd file, std::string const& path)
    {
        struct stat info { };
        if (::fstat(file.get(), &info) != 0)
            return system_failure(path, errno);
        if (!S_ISREG(info.st_mode))
            return refuse(FileFailure::NotFile, path, "it is not a regular file");
        return file;
    }

    // Opens the last component with `flags` (O_NOFOLLOW among them); a link there is told apart
    // from the other failures.
    FileResult<Fd> open_last(Parent const& parent, int flags, mode_t mode)
    {
        Fd file(::openat(parent.folder.fd, parent.name.c_str(), flags, mode));
        if (!file && errno == ELOOP)
            return refuse(FileFailure::Link, parent.path, "it is a link, which is not followed here");
        if (!file)
            return system_failure(parent.path, errno);
        return file;
    }

    // Answers the bare error number, since the path to tell it with is known only to the caller.
    std::expected<dev_t, int> device_of_fd(int fd)
    {
        struct stat info { };
        if (::fstat(fd, &info) != 0)
            return std::unexpected(errno);
        return info.st_dev;
    }

}

// Links in `path` are followed, the last component included, as O_NOFOLLOW is absent. The caller
// thus vouches for this path; the refusal of links begins below the handle it yields.
FileResult<Folder> Folder::open(std::filesystem::path const& path)
{
    Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return system_failure(path.string(), errno);
    auto device = device_of_fd(folder.get());
    if (!device)
        return system_failure(path.string(), device.error());
    return Folder(std::move(folder), *device, path.string());
}

// Takes ownership of the descriptor. Its kind is not checked here, so it must be a folder's for
// the later calls to work.
FileResult<Folder> Folder::adopt(Fd folder, std::string display)
{
    auto device = device_of_fd(folder.get());
    if (!device)
        return system_failure(display, device.error());
    return Folder(std::move(folder), *device, std::move(display));
}

// The handle on `root` lives only for this call, which works because open_folder answers a
// descriptor of its own even when `relative` is empty.
FileResult<Folder> Folder::open_beneath(
    std::filesystem::path const& root, std::string_view relative, CreateMissing create, Crossing crossing)
{
    auto top = open(root);
    if (!top)
        return top;
    return top->open_folder(relative, create, crossing);
}

FileResult<Folder> Folder::open_folder(std::string_view relative, CreateMissing create, Crossing crossing) const
{
    auto parts = components_of(m_display, relative);
    if (!parts)
        return std::unexpected(std::move(parts.error()));
    auto reached = walk(m_fd.get(), m_device, m_display, *parts, parts->size(), create, crossing);
    if (!reached)
        return std::unexpected(std::move(reached.error()));
    // Empty when `relative` named the folder itself, as "" or "." does. The descriptor is then
    // duplicated, so that both handles can be closed independently; F_DUPFD_CLOEXEC also keeps the
    // copy from being inherited across exec.
    Fd own = std::move(reached->owned);
    if (!own) {
        own.reset(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!own)
            return system_failure(m_display, errno);
    }
    // Read anew instead of taking over m_device, as an allowed crossing may have ended on another
    // file system. Later crossing checks from the new handle go by this device.
    auto device = device_of_fd(own.get());
    if (!device)
        return system_failure(reached->display, device.error());
    return Folder(std::move(own), *device, std::move(reached->display));
}

FileResult<std::vector<FolderEntry>> Folder::list() const
{
    auto entries = read_folder_entries(m_fd.get());
    if (!entries)
        return system_failure(m_display, entries.error());
    return std::move(*entries);
}

// Failures are told with one fixed text and as System, unlike list, which passes the error number
// on.
FileResult<std::vector<EntryStatus>> Folder::list_status() const
{
    auto entries = list_folder_entries(m_fd);
    if (!entries)
        return refuse(FileFailure::System, m_display, "the folder could not be listed");
    return std::move(*entries);
}

// Every failure gives nullopt: a path that is absolute or has "..", a link or a missing folder on
// the way, and an entry whose status cannot be had. An empty answer is therefore no proof that the
// entry is missing.
std::optional<EntryStatus> Folder::status(std::string_view relative) const
{
    auto parts = components_of(m_display, relative);
    if (!parts)
        return std::nullopt;
    if (parts->empty())
        return status_of(m_fd.get());
    auto parent = walk(m_fd.get(), m_device, m_display, *parts, parts->size() - 1, CreateMissing::No, Crossing::Allowed);
    if (!parent)
        return std::nullopt;
    return status_at(parent->fd, parts->back());
}

// Opens for reading whatever kind of entry is there, except a link; open_file is the one to use
// when only a regular file will do.
FileResult<Fd> Folder::open_entry(std::string_view relative) const
{
    auto parts = components_of(m_display, relative);
    if (!parts)
        return std::unexpected(std::move(parts.error()));
    // Handled before parent_of, which refuses a path without a name.
    if (parts->empty()) {
        Fd again(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!again)
            return system_failure(m_display, errno);
        return again;
    }
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    auto status = status_at(parent->folder.fd, parent->name);
    if (!status)
        return system_failure(parent->path, errno);
    if (status->kind == EntryKind::Link)
        return refuse(FileFailure::Link, parent->path, "it is a link, which is not followed here");
    // The kind decides the flags: a folder must still be a folder when opened, while for anything
    // else O_NONBLOCK keeps a FIFO without a writer from blocking the open.
    int flags = status->kind == EntryKind::Folder ? folder_flags : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // A link put in place between the look and the open is refused all the same.
    return open_last(*parent, flags, 0);
}

FileResult<Fd> Folder::open_file(std::string_view relative) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    // O_NONBLOCK: a FIFO in a file's place fails the kind check instead of holding the open.
    auto file = open_last(*parent, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (!file)
        return file;
    return checked_file(std::move(*file), parent->path);
}

// The limit is checked twice, on the size and on the bytes read. With a limit of 10, a file of 12
// bytes is refused unread; one that grows from 9 to 12 after the look is read up to 11 bytes and
// refused then. For UINT64_MAX the extra byte is left out, because adding 1 would wrap to 0.
FileResult<std::string> Folder::read_file(std::string_view relative, std::uint64_t limit) const
{
    auto file = open_file(relative);
    if (!file)
        return std::unexpected(std::move(file.error()));
    auto display = joined_path(m_display, relative);
    struct stat info { };
    if (::fstat(file->get(), &info) != 0)
        return system_failure(display, errno);
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return refuse(FileFailure::TooLarge, display, fmt::format("it is larger than {} bytes", limit));
    // One byte more than the limit tells a file that grew past it since the look at its size.
    auto bytes = read_up_to(file->get(), limit == UINT64_MAX ? limit : limit + 1);
    if (!bytes)
        return system_failure(display, bytes.error());
    if (bytes->size() > limit)
        return refuse(FileFailure::TooLarge, display, fmt::format("it is larger than {} bytes", limit));
    return std::move(*bytes);
}

// Makes just the last folder; those above must exist. An entry already there fails as Exists,
// whereas open_folder with CreateMissing::Yes accepts an existing folder. The umask is taken off
// `mode`.
FileResult<void> Folder::make_folder(std::string_view relative, mode_t mode) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    if (::mkdirat(parent->folder.fd, parent->name.c_str(), mode) != 0)
        return system_failure(parent->path, errno);
    return {};
}

FileResult<Fd> Folder::create_file(std::string_view relative, mode_t mode) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    // O_EXCL with O_CREAT never follows a link: one at the name fails as an existing entry.
    return open_last(*parent, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Creates the file if it is missing, and only then does `mode` count. O_APPEND makes each write go
// to the current end, even when others append to the same file.
FileResult<Fd> Folder::open_append(std::string_view relative, mode_t mode) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    auto file = open_last(*parent, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (!file)
        return file;
    auto checked = checked_file(std::move(*file), parent->path);
    if (checked) {
        // O_NONBLOCK was wanted only for the open, so that a FIFO at the name could not block it.
        // It is cleared once the file is known to be regular, leaving the caller an ordinary
        // descriptor.
        int flags = ::fcntl(checked->get(), F_GETFL);
        if (flags >= 0)
            ::fcntl(checked->get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return checked;
}

// The folder is reached without following links first, and write_atomic_in then works from its
// descriptor and the bare name. Its failures arrive as text only, so they are all told as System.
FileResult<void> Folder::write_atomic(std::string_view relative, std::string_view bytes) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    auto written = write_atomic_in(parent->folder.fd, parent->name, bytes);
    if (!written)
        return refuse(FileFailure::System, parent->path, std::move(written.error().message));
    return {};
}

// Both parents are reached before anything changes, so a bad path on either side leaves both
// entries alone. The rename itself acts on a link, not on its target, and cannot move between file
// systems.
FileResult<void> Folder::rename(std::string_view from, Folder const& destination, std::string_view to, Replace replace) const
{
    auto source = parent_of(m_fd.get(), m_device, m_display, from);
    if (!source)
        return std::unexpected(std::move(source.error()));
    auto target = parent_of(destination.m_fd.get(), destination.m_device, destination.m_display, to);
    if (!target)
        return std::unexpected(std::move(target.error()));
    // RENAME_NOREPLACE has the kernel check and rename in one step; a separate look beforehand
    // would leave a gap in which the target could appear.
    unsigned flags = replace == Replace::No ? RENAME_NOREPLACE : 0;
    // EEXIST means that the target is in the way, so that path is told; other errors go under the
    // source.
    if (::renameat2(source->folder.fd, source->name.c_str(), target->folder.fd, target->name.c_str(), flags) != 0)
        return system_failure(errno == EEXIST ? target->path : source->path, errno);
    return {};
}

// Swaps the two entries in one step, so neither name is ever missing in between. Both must exist,
// though they may be of different kinds. A failed swap is told under the first path.
FileResult<void> Folder::exchange(std::string_view first, Folder const& other, std::string_view second) const
{
    auto one = parent_of(m_fd.get(), m_device, m_display, first);
    if (!one)
        return std::unexpected(std::move(one.error()));
    auto two = parent_of(other.m_fd.get(), other.m_device, other.m_display, second);
    if (!two)
        return std::unexpected(std::move(two.error()));
    if (::renameat2(one->folder.fd, one->name.c_str(), two->folder.fd, two->name.c_str(), RENAME_EXCHANGE) != 0)
        return system_failure(one->path, errno);
    return {};
}

// Removes a link itself, never its target. A folder is not removed with these flags; that needs
// remove_folder or remove_tree.
FileResult<void> Folder::remove_file(std::string_view relative) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    if (::unlinkat(parent->folder.fd, parent->name.c_str(), 0) != 0)
        return system_failure(parent->path, errno);
    return {};
}

// Only an empty folder goes; one with content fails with ENOTEMPTY, which callers see as Exists.
FileResult<void> Folder::remove_folder(std::string_view relative) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent)
        return std::unexpected(std::move(parent.error()));
    if (::unlinkat(parent->folder.fd, parent->name.c_str(), AT_REMOVEDIR) != 0)
        return system_failure(parent->path, errno);
    return {};
}

// A missing folder on the way counts as success, since the tree is then gone already. Other
// failures on the way, such as a link, are still told with their own kind.
FileResult<void> Folder::remove_tree(std::string_view relative) const
{
    auto parent = parent_of(m_fd.get(), m_device, m_display, relative);
    if (!parent) {
        if (parent.error().failure == FileFailure::NotFound)
            return {};
        return std::unexpected(std::move(parent.error()));
    }
    auto removed = remove_tree_in(parent->folder.fd, parent->name, parent->path);
    if (!removed)
        return refuse(FileFailure::System, parent->path, std::move(removed.error().message));
    return {};
}

// A write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the other
// 6. After a failure, the bytes written before it stay in the file. The error carries no path, as
// a descriptor has none to tell.
FileResult<void> write_all(Fd const& file, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return system_failure("", errno);
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

// The copy shares the original's open file description, so the file offset, the status flags and a
// lock from lock_file are common to both; that lock lasts until both are closed or it is released
// through either.
FileResult<Fd> duplicate(Fd const& file)
{
    Fd copy(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return system_failure({}, errno);
    return copy;
}

// Takes an exclusive lock. False means that another holder has it, and comes only with
// LockWait::No; otherwise the call waits, starting again after a signal. The lock goes when the
// descriptor and its duplicates are closed. It is advisory: only those who also call flock are
// held off.
FileResult<bool> lock_file(Fd const& file, LockWait wait)
{
    while (::flock(file.get(), LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0)) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK && wait == LockWait::No)
            return false;
        return system_failure({}, errno);
    }
    return true;
}

// Leaves the file offset as it was, because pread takes its own. The whole `limit` is allocated up
// front, then cut to what came: with limit 10 at offset 100 of a 104-byte file, 4 bytes are
// answered. An offset at or past the end gives an empty string, not a failure.
FileResult<std::string> read_at(Fd const& file, std::uint64_t offset, std::size_t limit)
{
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        auto read = ::pread(file.get(), bytes.data() + got, limit - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return system_failure({}, errno);
        if (read == 0)
            break;
        got += std::size_t(read);
    }
    bytes.resize(got);
    return bytes;
}

// The null argument sets both the access and the modification time to now.
FileResult<void> touch_file(Fd const& file)
{
    if (::futimens(file.get(), nullptr) != 0)
        return system_failure({}, errno);
    return {};
}

// Covers the file's content and metadata, but not its name: a newly made or renamed entry lasts
// through a crash for certain only once its folder is synced too.
FileResult<void> sync_file(Fd const& file)
{
    if (::fsync(file.get()) != 0)
        return system_failure({}, errno);
    return {};
}

// The name comes from `path` even when a link is followed, so the answer may pair the link's name
// with its target's kind and size. Any failure, not just a missing entry, gives nullopt.
std::optional<EntryStatus> path_status(std::filesystem::path const& path, Links links)
{
    struct stat info { };
    int result = links == Links::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0)
        return std::nullopt;
    return entry_status_of(path.filename().string(), info);
}

// Follows links and accepts any kind of entry. O_NONBLOCK keeps a FIFO from blocking the open, and
// O_NOCTTY keeps a terminal from becoming the process's controlling one.
FileResult<Fd> open_path(std::filesystem::path const& path)
{
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return system_failure(path.string(), errno);
    return file;
}

bool is_folder(std::filesystem::path const& path)
{
    auto status = path_status(path);
    return status && status->kind == EntryKind::Folder;
}

bool is_file(std::filesystem::path const& path)
{
    auto status = path_status(path);
    return status && status->kind == EntryKind::File;
}

// The kind is checked first because X_OK on a folder means that it may be searched. access judges
// by the real user and group, not the effective ones.
bool is_executable_file(std::filesystem::path const& path)
{
    return is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// Folders that exist already are no failure, so repeating the call does no harm.
FileResult<void> make_folders(std::filesystem::path const& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return system_failure(path.string(), error.value());
    return {};
}

// True if something was removed, false if nothing was there. It takes a file, a link as itself, or
// an empty folder.
FileResult<bool> remove_path(std::filesystem::path const& path)
{
    if (::remove(path.c_str()) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return system_failure(path.string(), errno);
}

FileResult<void> remove_path_tree(std::filesystem::path const& path)
{
    auto name = path.filename();
    // A trailing slash leaves an empty filename, so "a/b/" is refused, as are "/" and paths ending
    // in "." or "..": none of them gives a name to remove from a parent.
    if (name.empty() || name == "." || name == "..")
        return refuse(FileFailure::Outside, path.string(), "the path names no entry of a folder");
    // A bare name such as "x" has an empty parent path, for which the current folder stands in.
    // Links in the parent's path are followed by this open; only the last name is handled without
    // following.
    auto parent = Folder::open(path.parent_path().empty() ? "." : path.parent_path());
    if (!parent) {
        if (parent.error().failure == FileFailure::NotFound)
            return {};
        return std::unexpected(std::move(parent.error()));
    }
    return parent->remove_tree(name.string());
}

// Makes a hard link, so both names must be on one file system and an existing `to` fails. With
// flags 0, a link at `from` is itself linked, not its target.
FileResult<void> link_path(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return system_failure(to.string(), errno);
    return {};
}

// An existing file at `to` is replaced; Folder::rename with Replace::No is the way to keep it.
FileResult<void> rename_path(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return system_failure(from.string(), errno);
    return {};
}

// Every component must exist, unlike in weakly_real_path. realpath allocates the answer when given
// a null buffer, so it is copied into the path and then freed here.
FileResult<std::filesystem::path> real_path(std::filesystem::path const& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return system_failure(path.string(), errno);
    std::filesystem::path answer(resolved);
    std::free(resolved);
    return answer;
}

FileResult<std::filesystem::path> weakly_real_path(std::filesystem::path const& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (!error) {
        // Resolves links in the part that exists and appends the rest in normal form: if only "/a"
        // exists, "/a/b/../c" gives "/a/c". Making the path absolute first ensures an absolute
        // answer even where no leading part of a relative path exists.
        auto resolved = std::filesystem::weakly_canonical(absolute, error);
        if (!error)
            return resolved;
    }
    return system_failure(path.string(), error.value());
}

// Never fails: if the configured temporary folder is unset or unusable and the lookup reports an
// error, "/tmp" is answered without a check that it exists.
std::filesystem::path temporary_folder()
{
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return "/tmp";
    return folder;
}

// Errors from the descriptor helpers, such as write_all and sync_file, have an empty path; leaving
// it out avoids a text that starts with a bare colon.
std::string file_error_text(FileError const& error)
{
    if (error.path.empty())
        return error.text;
    return fmt::format("{}: {}", error.path, error.text);
}

}
