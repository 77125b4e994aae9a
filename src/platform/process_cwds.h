#pragma once

// Whether some process works inside a folder, read from the working folder links in /proc. A
// process of this user whose link cannot be read leaves the answer open: a clean-up then keeps the
// folder. Processes of other users whose links are closed to this one are not counted (this user
// cannot see them, and they are not started through this program), nor is the first process, whose
// working folder is the root folder it was started in.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::platform {

enum class CwdAnswer : std::uint8_t {
    Unknown, // no process was seen inside, but the working folder of at least one could not be read
    Inside, // some process other than this one works at or below the folder
    None, // every process's working folder was read and none lies at or below the folder
};

// `folder` is compared by components with each process's working folder as the kernel reports it, so
// it should be canonical. A process that ends while it is looked at counts as not inside. This
// process itself is left out, and so are its own git runs (its children whose command is git),
// which another of its commands may have going in the folder just then. `proc_root` is for tests.
CwdAnswer process_cwd_within(std::filesystem::path const& folder, std::filesystem::path const& proc_root = "/proc");

enum class OpenAnswer : std::uint8_t {
    Unknown, // nobody was seen with it open, but the descriptors of at least one process could not be read
    Open, // some process has the file open
    None, // every process's descriptors were read and none is the file
};

// Whether some process has the file open, from the descriptor links in /proc (compared by device and
// inode, so any name of the file counts). Processes of other users that are closed to this one, and
// the first process, are left out as for the working folders. A file that is gone answers None.
OpenAnswer file_open_by_any_process(std::filesystem::path const& file);

// The start, in seconds since 1970, of the earliest live process (not a zombie) whose command name
// (/proc/<pid>/comm) is `name` or begins with `name` and a "-", and whose working folder lies at or
// below one of `folders` (canonical paths; a process whose working folder this user may not read
// counts, one that is ending and has let its working folder go does not); nothing when none runs,
// and 0 when the start times cannot be read, as if one had run all along. `proc_root` is for tests.
std::optional<double> earliest_process_start(
    std::string_view name, std::vector<std::filesystem::path> const& folders, std::filesystem::path const& proc_root = "/proc");

}
