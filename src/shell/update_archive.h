#pragma once

// The release archive: a gzip-compressed tar of the version folder's files (POSIX ustar, with pax
// or GNU long names), read whole in memory and laid out beneath a fresh folder. Only plain files
// and folders are taken; a link, a device or a name that leaves the folder refuses the whole
// archive before anything is written.

#include "base/result.h"
#include "platform/folder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::shell {

struct ArchiveEntry {
    std::string path; // relative, components joined with "/", none empty, "." or ".."
    bool folder { false };
    bool executable { false }; // a file with an execute bit in its mode
    std::string_view bytes; // a file's content, within the archive given to read_tar_archive
};

// The entries of the tar archive `tar`, in archive order.
Result<std::vector<ArchiveEntry>> read_tar_archive(std::string_view tar);

// Writes `entries` beneath `folder` (folders made as needed, each file flushed to the disk), telling
// `after_file` after each file.
Result<void> lay_out_archive(platform::Folder const& folder, std::vector<ArchiveEntry> const& entries,
    std::function<void(ArchiveEntry const&)> const& after_file);

}
