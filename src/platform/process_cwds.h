#pragma once

// Whether some process works inside a folder, read from the working folder links in /proc. A
// process of this user whose link cannot be read leaves the answer open: a clean-up then keeps the
// folder. Processes of other users whose links are closed to this one are not counted (this user
// cannot see them, and they are not started through this program), nor is the first process, whose
// working folder is the root folder it was started in.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ostley::platform {

enum class CwdAnswer : std::uint8_t {
    Unknown, // no process was seen inside, but the working folder of at least one could not be read
    Inside, // some process other than this one works at or below the folder
    None, // every process's working folder was read and none lies at or below the folder
};

// `folder` is compared by components with each process's working folder as the kernel reports it, so
// it should be canonical. A process that ends while it is looked at counts as not inside. This
// process itself is left out. `proc_root` is for tests.
CwdAnswer process_cwd_within(std::filesystem::path const& folder, std::filesystem::path const& proc_root = "/proc");

}
