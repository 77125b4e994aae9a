#pragma once

// The folders the coding agent keeps under a project's `.nestrel/` (its runs and flows), listed
// without following links.

#include "base/result.h"
#include "platform/fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::orchestration {

// The folder's canonical absolute path; the error is the folder as given, ": " and the system's text,
// or "it is a file, not a folder".
Result<std::string> canonical_folder(std::string_view folder);

struct FolderEntry {
    std::string name; // invalid UTF-8 replaced
    std::int64_t mtime_ns { 0 }; // the folder's own last change
};

// The real sub-folders (no links, no files) of an open folder, in listing order; nothing when it
// cannot be listed. The handle is consumed.
Result<std::vector<FolderEntry>> list_real_folders(platform::Fd folder);

// Newest first; equal times by name in ascending byte order.
void sort_newest_first(std::vector<FolderEntry>& entries);

}
