#pragma once

// The indexer's walk over a project's source files: depth first, six languages, read as UTF-8
// within fixed limits of depth, count and size. Every candidate passes the project's deny rules
// (secret files, version-control internals, `.nestrelignore`) before it is read, and a file too
// large for what is left of the budget is passed over without being read.

#include "analysis/ignore_rules.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

struct SourceFile {
    std::string path; // relative to the root, "/" between folders
    std::string text;
};

struct SourceWalk {
    std::vector<SourceFile> files;
    std::uint64_t total { 0 }; // bytes of text in `files`
    std::uint64_t unreadable { 0 }; // candidates whose content did not read as UTF-8 text
};

inline constexpr std::size_t source_file_limit = 5000;
inline constexpr std::uint64_t source_byte_limit = 8'000'000;

// Walks the guard's root. Never fails: what cannot be listed or read is passed over.
SourceWalk walk_source_files(FsGuard const& guard);

}
