/*
 * Works on entries through open folder handles, so that each name is resolved against a folder
 * already held and not by a fresh walk of the path. join_no_symlink goes down from the root, each
 * handle serving as the base for the next name, and read_file_in_root then checks and reads the
 * handle it ends with. Listing and writing start from a folder handle the caller already has. Type
 * checks are made on the open handle before content is read or replaced.
 */
#include "platform/root_reads.h"

#include "base/utf8.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostley::platform {

namespace {

    std::unexpected<RootOpenError> open_error(int error)
    {
        // Only ENOENT counts as not found. A plain file in the middle of the path gives ENOTDIR,
        // which is Other.
        auto failure = error == ENOENT ? RootFailure::NotFound : RootFailure::Other;
        return std::unexpected(RootOpenError { failure, system_error_text(error) });
    }

    std::unexpected<RootOpenError> link_refused()
    {
        return std::unexpected(RootOpenError { RootFailure::Other, "symlink" });
    }

    // O_NONBLOCK keeps a FIFO from stalling the open; the reader refuses it afterwards.
    int open_flags(mode_t mode)
    {
        // Both cases keep O_NOFOLLOW, because the mode was read before the open and the entry may
        // have been replaced since.
        return S_ISDIR(mode) ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    }

}

std::expected<Fd, RootOpenError> join_no_symlink(std::string_view root, std::vector<std::string> const& components)
{
    std::string root_text(root);
    if (components.empty()) {
        // Without O_DIRECTORY the root may itself be a file here, and a link at it is followed.
        Fd whole(::open(root_text.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!whole)
            return open_error(errno);
        return whole;
    }
    Fd current(::open(root_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current)
        return open_error(errno);
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto const& name = components[i];
        struct stat info { };
        // Looking before opening is what lets a link in the middle of the path be reported as one:
        // an open with O_DIRECTORY and O_NOFOLLOW answers ENOTDIR for a link and a plain file
        // alike.
        if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return open_error(errno);
        if (S_ISLNK(info.st_mode))
            return link_refused();
        bool last = i + 1 == components.size();
        // For the components "a" and "b", "a" must open as a folder, while "b" is opened by the
        // type just seen.
        int flags = last ? open_flags(info.st_mode) : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        Fd next(::openat(current.get(), name.c_str(), flags));
        if (!next) {
            // A link put in place between the look and the open is refused all the same.
            if (errno == ELOOP)
                return link_refused();
            return open_error(errno);
        }
        current = std::move(next);
    }
    return current;
}

Result<std::optional<std::string>> read_file_in_root(std::string_view root, std::vector<std::string> const& components)
{
    std::string display;
    for (auto const& name : components) {
        if (!display.empty())
            display += '/';
        display += name;
    }
    auto opened = join_no_symlink(root, components);
    if (!opened) {
        // Absence is a success holding an empty optional, so callers can tell it from a failure. A
        // missing root gives the same answer.
        if (opened.error().failure == RootFailure::NotFound)
            return std::optional<std::string> {};
        return fail(fmt::format("{}: {}", display, opened.error().text));
    }
    struct stat info { };
    if (::fstat(opened->get(), &info) != 0)
        return fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail(fmt::format("not a file: {}", display));
    if (static_cast<std::uint64_t>(info.st_size) > root_read_limit)
        return fail(fmt::format("{} is larger than {} bytes", display, root_read_limit));

    // A file that grows after the size check is still read to the limit only.
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < root_read_limit) {
        // The request shrinks near the limit so that the text cannot pass it: with 8388600 bytes
        // held, the next read asks for 8.
        auto want = std::min<std::size_t>(sizeof buffer, root_read_limit - bytes.size());
        auto got = ::read(opened->get(), buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(fmt::format("{}: {}", display, system_error_text(errno)));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // Checked over the whole text, since a character may be split between two chunks.
    if (!is_utf8(bytes))
        return fail(fmt::format("{}: stream did not contain valid UTF-8", display));
    return std::optional<std::string> { std::move(bytes) };
}

std::optional<EntryStatus> entry_status(Fd const& folder, std::string const& name)
{
    return status_at(folder.get(), name);
}

std::optional<std::vector<EntryStatus>> list_folder_entries(Fd const& folder)
{
    std::vector<EntryStatus> entries;
    // An entry can vanish between being listed and being looked at; it is then left out and the
    // listing goes on.
    auto read = read_folder_names(folder.get(), [&](char const* name, unsigned char) {
        if (auto status = entry_status(folder, name))
            entries.push_back(std::move(*status));
    });
    if (!read)
        return std::nullopt;
    return entries;
}

Result<void> write_file_at(Fd const& folder, std::string const& name, std::string_view bytes, std::string_view display)
{
    // O_NONBLOCK: a FIFO without a reader fails at once instead of holding the call.
    Fd file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file) {
        if (errno == ELOOP)
            return fail(fmt::format("refusing to follow a symlink or junction: {}", display));
        return fail(system_error_text(errno));
    }
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return fail(system_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return fail(fmt::format("not a file: {}", display));
    // Truncating here and not with O_TRUNC in the open means that nothing is cut before the type
    // check has passed. A failure after this point leaves the file empty or partly written.
    if (::ftruncate(file.get(), 0) != 0)
        return fail(system_error_text(errno));
    // One write may take only part of the bytes: if 4 of 10 are taken, the next turn offers the
    // remaining 6. Empty input skips the loop and leaves an empty file.
    while (!bytes.empty()) {
        auto written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(system_error_text(errno));
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

}
