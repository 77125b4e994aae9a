#pragma once

// Files under a root folder the program does not control (a project, a task copy), opened from a
// handle on the root one component at a time without following links. The root itself is opened as
// given; a link at any component below it is refused, even one that points back inside.

#include "base/result.h"
#include "platform/fd.h"
#include "platform/folder_entries.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::platform {

enum class RootFailure : std::uint8_t {
    NotFound, // a component (or the root) does not exist
    Other, // a link ("symlink"), or any other failure of the system
};

struct RootOpenError {
    RootFailure failure { RootFailure::Other };
    std::string text; // the system's text, or "symlink"
};

// The largest file `read_file_in_root` reads; a larger one is refused, not cut.
inline constexpr std::uint64_t root_read_limit = 8'388'608;

// Opens `root` joined with `components` (each one name, not checked for separators): a folder as a
// folder, anything else read-only and without blocking, so a writer appending to the file is never
// hindered. With no components the root itself is opened.
std::expected<Fd, RootOpenError> join_no_symlink(std::string_view root, std::vector<std::string> const& components);

// The status of one entry of an open folder, links not followed; nothing when it cannot be read.
std::optional<EntryStatus> entry_status(Fd const& folder, std::string const& name);

// The entries of an open folder in the order the system lists them, "." and ".." left out; an entry
// whose status cannot be read is passed over. Nothing when the folder cannot be listed.
std::optional<std::vector<EntryStatus>> list_folder_entries(Fd const& folder);

// Writes `bytes` as the whole content of `name` in an open folder: created when missing, never
// through a link ("refusing to follow a symlink or junction: <display>"), and only into a regular
// file. The text of a failure is the system's.
Result<void> write_file_at(Fd const& folder, std::string const& name, std::string_view bytes, std::string_view display);

// The file's text; nothing when it is absent; otherwise a message that names only the components
// joined with "/" (never the root): "<path>: symlink", "not a file: <path>", "<path> is larger than
// 8388608 bytes", "<path>: stream did not contain valid UTF-8".
Result<std::optional<std::string>> read_file_in_root(std::string_view root, std::vector<std::string> const& components);

}
