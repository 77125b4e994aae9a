#pragma once

// Folders of a project walked from descriptors: a sub-folder is opened beneath its parent without
// following a link, and an entry's kind is read from the entry itself, so a walk can neither be led
// along a link nor be tricked by one swapped in between a look and an open.

#include "platform/fd.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct stat;

namespace ostley::platform {

enum class EntryKind : std::uint8_t {
    File, // a regular file
    Folder,
    Link, // a symbolic link, whatever it points at
    Other, // a FIFO, a socket, a device
};

struct FolderEntry {
    std::string name; // the bytes the system gives, not checked for UTF-8
    EntryKind kind { EntryKind::Other };
};

// One entry of a folder with its own status, links not followed.
struct EntryStatus {
    std::string name;
    EntryKind kind { EntryKind::Other };
    std::uint64_t size { 0 };
    std::int64_t modified_ns { 0 }; // last write, nanoseconds since 1970
    std::uint64_t inode { 0 };
    dev_t device { 0 };
    std::uint32_t permissions { 0 }; // the mode's permission bits (07777)
};

// The status the system gave as `info`, under `name`.
EntryStatus entry_status_of(std::string name, struct stat const& info);
// Whether a status or a walk follows a link at the last component.
enum class Links : std::uint8_t { Follow, NoFollow };

// The status of the entry `name` of an open folder, a link there reported as a link unless
// Links::Follow; nothing when it cannot be read.
std::optional<EntryStatus> status_at(int folder, std::string const& name, Links links = Links::NoFollow);
// The status of an open file or folder (its name left empty); nothing when it cannot be read.
std::optional<EntryStatus> status_of(int fd);

// Opens `path` (links in it followed: the caller chose it) as a folder. The error is errno.
std::expected<Fd, int> open_folder_path(std::string const& path);
// Opens `name` beneath `folder` as a folder, refusing a link (ELOOP or ENOTDIR).
std::expected<Fd, int> open_subfolder(int folder, std::string const& name);
// Opens `name` beneath `folder` read-only without following a link and without blocking, so a FIFO
// cannot stall the open; the caller checks the kind with fstat.
std::expected<Fd, int> open_file_at(int folder, std::string const& name);

// The names of an open folder's entries other than "." and "..", in the order the system lists
// them, each handed to `take` with the kind the listing gives (a `d_type`, DT_UNKNOWN where the file
// system gives none). Read from the descriptor itself, from its start: its position moves. The
// error is errno.
std::expected<void, int> read_folder_names(int folder, std::function<void(char const* name, unsigned char type)> const& take);

// The entries of an open folder other than "." and "..", in the order the system lists them. The
// descriptor stays open and its position is not moved.
std::expected<std::vector<FolderEntry>, int> read_folder_entries(int folder);

// The device the descriptor lies on; a walk that must stay on one file system compares it.
std::expected<dev_t, int> device_of(int fd);

// The start of a walk that stays on one file system: the folder opened as given, and its device.
struct WalkRoot {
    Fd folder;
    dev_t device { 0 };
};
std::optional<WalkRoot> open_walk_root(std::string const& path);
// The sub-folder `name` of a walked folder when it is a real folder on `device`; nothing for a
// link, a folder that cannot be opened, or another file system mounted there.
std::optional<Fd> enter_subfolder(int folder, std::string const& name, dev_t device);

// Reads from the descriptor's position until its end or `limit` bytes, whichever comes first.
std::expected<std::string, int> read_up_to(int fd, std::uint64_t limit);

}
