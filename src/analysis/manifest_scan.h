#pragma once

// What a repository holds of manifests and configuration: the walk that collects a project's
// package manifests (condensed) and configuration files (named only), leaving out anything that
// looks like a secret; the snapshot of them the indexer sends; and the repository's head with the
// files changed since a commit.

#include "analysis/analysis_records.h"
#include "analysis/ignore_rules.h"
#include "tasks/held_files.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

struct ScannedFile {
    std::string path; // relative to the walk's root, "/" between components
    std::string text; // the condensed manifest, or empty for a configuration file
};

inline constexpr std::size_t manifest_scan_limit = 300;
inline constexpr std::uint64_t manifest_read_limit = 2'000'000;

// At most 300 records, twelve levels deep, folders and files in name order. Nothing passes that the
// guard's deny rules refuse; links and other file systems are not entered.
std::vector<ScannedFile> scan_workspace_manifests(FsGuard const& guard);

struct ManifestSnapshot {
    std::vector<ScannedFile> files; // sorted by path, then text, within 4,000,000 bytes
    std::optional<std::string> head; // HEAD's commit id, only for a clean working tree
};
ManifestSnapshot manifest_snapshot(FsGuard const& guard);

// Body of `arch_head`.
ArchHead git_head_and_changes(std::string_view folder, std::string_view since);

// A prose document by its ending: the task view's test.
using tasks::is_markdown_file;

}
