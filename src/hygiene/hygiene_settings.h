#pragma once

// The user's hygiene limits (`~/.nestrel/hygiene.json`, edited by hand, never written by the
// program) and the disk budget report built from them. A GB is 10^9 bytes.

#include "hygiene/hygiene_records.h"
#include "platform/fd_tree.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostley::hygiene {

struct HygieneSettings {
    double project_gb { 20.0 };
    double global_gb { 60.0 };
    double free_warn_gb { 10.0 };
    std::uint32_t worktree_age_days { 14 };
};

// Read afresh from `<base>/.nestrel/hygiene.json`; every value that is missing, of the wrong type,
// zero or negative takes its default. An empty base reads the relative path.
HygieneSettings read_hygiene_settings(std::filesystem::path const& base);

// "999 B", "1 KB", "1000 MB", "1.2 GB".
std::string human_size(std::uint64_t bytes);
// A GB setting as a warning writes it: "20", "12.5", "12.3".
std::string gb_text(double gb);
// GB to bytes, truncated, saturating at both ends of the 64-bit range.
std::uint64_t gb_to_bytes(double gb);

std::optional<std::string> free_space_warning(std::optional<std::uint64_t> free_bytes, HygieneSettings const& settings);

// `hygiene_free_space`: the warning for the free space, which is never measured, so always none.
std::optional<std::string> hygiene_free_space(std::string const& repo);

// With `measured`, the project's `.nestrel` tree is walked by several threads and the totals of its
// folders are kept there for the caller.
DiskBudget disk_budget(std::filesystem::path const& project, std::vector<std::string> const& registered,
    std::filesystem::path const& home, HygieneSettings const& settings, std::optional<std::uint64_t> free_bytes,
    platform::FolderSizes* measured = nullptr);

}
