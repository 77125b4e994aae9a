#pragma once

// A read-only view of one project folder that cannot be led out of it: paths are relative to the
// canonical root, never climb above it, never pass a link, and are hidden by the deny rules of
// ignore_rules.h. Binary files are refused and every read is capped.

#include "analysis/ignore_rules.h"
#include "analysis/listing_records.h"
#include "base/result.h"
#include "platform/fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

// Components joined with "/", no empty, "." or ".." component; the empty text is the root.
std::optional<std::string> normalize_rel_path(std::string_view path);

// The normalised path, or "refused: … is outside the workspace", or the deny check's refusal.
Result<std::string> resolve_rel(FsGuard const& guard, std::string_view path, bool is_folder);

// The target reached from the root one component at a time without following a link.
Result<platform::Fd> open_no_follow(FsGuard const& guard, std::string_view normalised);

struct FileView {
    std::string rel;
    std::string text; // the bytes read, decoded with U+FFFD for invalid sequences
    std::uint64_t size { 0 }; // the file's length as its metadata gives it
    bool truncated { false }; // size > the cap
};

Result<FileView> project_file_view(FsGuard const& guard, std::string_view path, std::uint64_t byte_cap);
Result<ProjectTree> project_tree_listing(FsGuard const& guard, std::string_view path, std::size_t entry_cap);

std::vector<std::string> file_entry_paths(std::vector<TreeEntry> const& entries);

// The head of each document (16,384 bytes at most), the empty text for one that cannot be viewed.
std::vector<std::string> doc_heads(FsGuard const& guard, std::vector<std::string> const& paths);

}
