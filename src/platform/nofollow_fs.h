#pragma once

// Folders inside a folder the program does not control (a project's `.nestrel/`), reached and made
// without following links: every component is opened with O_NOFOLLOW from a handle on the one
// before it, so a link planted at any step is refused instead of followed.

#include "platform/fd.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ostley::platform {

enum class FolderFailure : std::uint8_t {
    Link, // a component is a symbolic link
    NotFolder, // a component is a file or something else that is not a folder
    System, // any other failure of the system
};

struct FolderError {
    FolderFailure failure { FolderFailure::System };
    std::string path; // the component at which it failed (root joined with the components so far)
    std::string message; // a sentence for the user
};

enum class CreateMissing : std::uint8_t { No, Yes };

// Opens `root/relative` as a folder. `root` itself is opened as given (links in it are the user's
// own); each component of `relative` (separated by '/', empty and "." components skipped, ".."
// refused) must be a real folder. With CreateMissing::Yes, missing components are made (mode 0777
// less the umask). Answers a descriptor on the last folder.
std::expected<Fd, FolderError> open_folder_beneath(
    std::string_view root, std::string_view relative, CreateMissing create = CreateMissing::No);

}
