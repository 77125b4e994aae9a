#pragma once

// The one door to files. Every file the program touches outside platform/ is reached through a
// Folder: a descriptor on a folder, from which each later step (listing, status, reading, creating,
// writing, renaming, removing) is made relative to the handle, so the folder cannot be swapped for
// another one midway and a link planted beneath it is refused instead of followed. A folder the
// program chose itself (the user's home, its own state folder) is opened by path with `open`; a
// folder beneath a root the program does not control (a project, a task's copy, a trash) with
// `open_beneath`, one component at a time without following links.
//
// Names given to the methods are relative paths beneath the handle: components separated by '/',
// empty and "." components skipped, ".." refused, an absolute path refused. Every component before
// the last must be a real folder (a link there is refused); what the last component may be is said
// by each method.
//
// The process facts a clean-up needs (which process works in a folder, which holds a file open)
// are in platform/process_cwds.h.

#include "platform/fd.h"
#include "platform/folder_entries.h"
#include "platform/nofollow_fs.h"
#include "platform/root_reads.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ostley::platform {

enum class FileFailure : std::uint8_t {
    NotFound, // a component does not exist
    Exists, // the name to be made exists already
    Link, // a component is a symbolic link
    NotFolder, // a component before the last, or a folder asked for, is something else
    NotFile, // a file asked for is a folder, a FIFO, a device or a socket
    TooLarge, // the file is larger than the caller's limit
    OtherDevice, // a folder lies on another file system, and the caller refused crossing into one
    Outside, // the name is absolute or has a ".." component
    System, // any other failure of the system
};

struct FileError {
    FileFailure failure { FileFailure::System };
    std::string path; // where it failed: the handle's display name joined with the components so far
    std::string text; // the system's text ("No such file or directory (os error 2)") or the refusal's
};

template<typename T>
using FileResult = std::expected<T, FileError>;

// Whether a folder opened beneath a handle may lie on another file system than the handle's.
enum class Crossing : std::uint8_t { Allowed, Refused };
// Whether a rename may replace what is at its destination.
enum class Replace : std::uint8_t { No, Yes };

class Folder {
public:
    Folder(Folder&&) noexcept = default;
    Folder& operator=(Folder&&) noexcept = default;

    // Opens `path` as a folder, links in it followed: the caller chose it.
    static FileResult<Folder> open(std::filesystem::path const& path);
    // Takes over `folder`, a descriptor on a folder opened elsewhere in platform/ (nofollow_fs.h's
    // open_folder_beneath, whose refusals are sentences for the user); `display` names it in texts.
    static FileResult<Folder> adopt(Fd folder, std::string display);
    // Opens `root` (as `open` does), then `relative` beneath it as `open_folder` does.
    static FileResult<Folder> open_beneath(std::filesystem::path const& root, std::string_view relative,
        CreateMissing create = CreateMissing::No, Crossing crossing = Crossing::Allowed);

    // The folder `relative` beneath this one, no component a link. With CreateMissing::Yes missing
    // components are made (mode 0777 less the umask; one made meanwhile by another is used, a link
    // put there is refused). With Crossing::Refused a component on another file system than this
    // handle's is refused (OtherDevice). An empty `relative` opens this folder again.
    FileResult<Folder> open_folder(
        std::string_view relative, CreateMissing create = CreateMissing::No, Crossing crossing = Crossing::Allowed) const;

    // The entries other than "." and "..", in the order the system lists them, with their kinds
    // (links not followed); an entry that vanishes meanwhile is left out.
    FileResult<std::vector<FolderEntry>> list() const;
    // The same with each entry's size and modification time; an entry whose status cannot be read
    // is left out.
    FileResult<std::vector<EntryStatus>> list_status() const;
    // The status of `relative`, a link at its last component reported as a link; nothing when it
    // does not exist or cannot be reached without following a link. "" is this folder itself.
    std::optional<EntryStatus> status(std::string_view relative) const;

    // Opens `relative` whatever it is, for a caller that checks the kind on the open handle: a folder
    // as a folder, anything else read-only without blocking. A link at any component is refused
    // (Link). An empty `relative` opens this folder again.
    FileResult<Fd> open_entry(std::string_view relative) const;
    // Opens the regular file `relative` for reading, without blocking on a FIFO: a link at the last
    // component is refused (Link), anything not a regular file too (NotFile).
    FileResult<Fd> open_file(std::string_view relative) const;
    // The whole regular file `relative` (as `open_file` opens it); one larger than `limit` bytes, or
    // one that grows past it while it is read, is refused (TooLarge), never cut.
    FileResult<std::string> read_file(std::string_view relative, std::uint64_t limit) const;

    // Makes the folder `relative` (mode less the umask); it must not exist (Exists).
    FileResult<void> make_folder(std::string_view relative, mode_t mode = 0777) const;
    // Makes the file `relative` and opens it for writing; it must not exist (Exists), and a link in
    // its place is never followed.
    FileResult<Fd> create_file(std::string_view relative, mode_t mode = 0666) const;
    // Opens the regular file `relative` for appending, made when missing (`mode` less the umask);
    // a link at it is refused (Link), anything not a regular file too (NotFile).
    FileResult<Fd> open_append(std::string_view relative, mode_t mode = 0666) const;
    // Replaces `relative` with `bytes` in one step, as platform/atomic_write.h says: a temporary
    // created beside it only if absent, flushed, then renamed over it. Readers see the old file or
    // the new one, never a part. Missing folders on the way are not made.
    FileResult<void> write_atomic(std::string_view relative, std::string_view bytes) const;

    // Renames `from` beneath this folder to `to` beneath `destination` (the same file system). With
    // Replace::No an existing destination fails (Exists). The last components are renamed as they
    // are: a link is moved as the link.
    FileResult<void> rename(std::string_view from, Folder const& destination, std::string_view to, Replace replace) const;
    // Swaps `first` beneath this folder and `second` beneath `other` in one step.
    FileResult<void> exchange(std::string_view first, Folder const& other, std::string_view second) const;
    // Removes the file or link `relative` (never what a link points at); a folder fails (NotFile).
    // A missing entry fails (NotFound), so a caller that does not care ignores that failure.
    FileResult<void> remove_file(std::string_view relative) const;
    // Removes the empty folder `relative`.
    FileResult<void> remove_folder(std::string_view relative) const;
    // Removes `relative` with everything in it, as platform/fd_tree.h's remove_tree_beneath: links
    // inside are removed as links, a folder on another file system is kept and the removal then fails;
    // a missing entry is no failure.
    FileResult<void> remove_tree(std::string_view relative) const;

    // The file system the folder lies on.
    dev_t device() const { return m_device; }
    // The path it was opened by, joined with the components since, for texts only.
    std::string const& display() const { return m_display; }
    Fd const& fd() const { return m_fd; }

private:
    Folder(Fd fd, dev_t device, std::string display)
        : m_fd(std::move(fd))
        , m_device(device)
        , m_display(std::move(display))
    {
    }

    Fd m_fd;
    dev_t m_device { 0 };
    std::string m_display;
};

// Writes all of `bytes` to an open file at its position (at its end when it was opened for
// appending, where one write of a line lands whole); the system's text on failure.
FileResult<void> write_all(Fd const& file, std::string_view bytes);
// A second descriptor (close-on-exec) on the same open file, for a child given it twice.
FileResult<Fd> duplicate(Fd const& file);

// Whether lock_file waits for a lock another holds.
enum class LockWait : std::uint8_t { Yes, No };
// Takes the exclusive flock on an open file, released when every descriptor of that open goes:
// with LockWait::Yes it waits for another holder, with LockWait::No it answers false at once while
// another open of the file holds it. The system's text on any other failure.
FileResult<bool> lock_file(Fd const& file, LockWait wait);
// Up to `limit` bytes of an open file from `offset`, without moving its position; fewer at its end.
FileResult<std::string> read_at(Fd const& file, std::uint64_t offset, std::size_t limit);
// Sets the open file's modification time to now, as a heartbeat that the file's holder lives.
FileResult<void> touch_file(Fd const& file);
// Flushes what was written to an open file, and its status, to the disk (fsync), for a mark that
// must outlast a crash; the system's text on failure.
FileResult<void> sync_file(Fd const& file);

// Paths the program chose itself (its state folder, a folder the user picked), links in them
// followed as the user's own. These stand for the std::filesystem calls the rest of the program
// would otherwise make.

// The status of `path`; nothing when it does not exist or cannot be read.
std::optional<EntryStatus> path_status(std::filesystem::path const& path, Links links = Links::Follow);
// Opens `path` read-only without blocking on a FIFO, links followed as the user's own (a file the
// user picked); the caller checks the kind on the open handle.
FileResult<Fd> open_path(std::filesystem::path const& path);
// Whether `path` is a folder, or a regular file (links followed, as the user's own).
bool is_folder(std::filesystem::path const& path);
bool is_file(std::filesystem::path const& path);
// Whether `path` is a regular file (links followed) that this process may run.
bool is_executable_file(std::filesystem::path const& path);
// Makes `path` and every missing folder above it; an existing folder is no failure.
FileResult<void> make_folders(std::filesystem::path const& path);
// Removes the file, link or empty folder at `path`; answers whether something was removed.
FileResult<bool> remove_path(std::filesystem::path const& path);
// Removes `path` with everything in it, as Folder::remove_tree does beneath the path's parent (which
// is opened as the program chose it); a missing path is no failure.
FileResult<void> remove_path_tree(std::filesystem::path const& path);
// Makes `to` a second name (a hard link) of the file at `from`, a link at `from` named as the link
// itself; an existing `to` fails (Exists), and so does another file system, with the system's text.
FileResult<void> link_path(std::filesystem::path const& from, std::filesystem::path const& to);
// Renames `from` to `to` (replacing a file there), both on one file system.
FileResult<void> rename_path(std::filesystem::path const& from, std::filesystem::path const& to);
// The path with every link and "." or ".." resolved; the path must exist.
FileResult<std::filesystem::path> real_path(std::filesystem::path const& path);
// `path` made absolute against the working folder, the links, "." and ".." of its longest existing
// beginning resolved and the rest normalised as text, so the path need not exist; the system's
// text when the working folder or an existing part cannot be read.
FileResult<std::filesystem::path> weakly_real_path(std::filesystem::path const& path);

// The folder for temporary files: $TMPDIR when it names a folder, else "/tmp".
std::filesystem::path temporary_folder();

// The plain sentence of a failure, for callers that answer with a Result: "<path>: <text>", or the
// text alone when no path is known.
std::string file_error_text(FileError const& error);

}
