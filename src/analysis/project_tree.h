#pragma once

// The explore page's folder tree and file viewer over the guarded view of ask_fs.h, and the small
// repository facts the workspace map takes of each repository it finds.

#include "analysis/analysis_records.h"
#include "analysis/listing_records.h"
#include "analysis/workspace_cache.h"
#include "base/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::analysis {

inline constexpr std::uint64_t project_file_cap = 524'288;
inline constexpr std::size_t project_tree_cap = 2000;

// Body of `project_file`: the text (redacted), its line count before redaction and its last commit.
Result<ProjectFile> read_project_file(std::string_view root, std::string_view rel);
// Body of `project_tree`.
Result<ProjectTree> list_project_dir(std::string_view root, std::string_view rel);

// The last commit of the repository's current branch: committer date (strict ISO 8601) and author.
std::optional<DocStamp> last_commit_facts(std::string_view folder);

struct SourceCounts {
    std::uint64_t lines { 0 }; // "\n" bytes in the counted files
    std::map<std::string, std::uint32_t> languages; // files per language name
    std::uint32_t files { 0 };
};

// Counts the files below a repository folder: at most 50,000, twelve levels deep, nested
// repositories, skipped folders, links and other file systems left out; lines only of files with a
// language and at most 1,000,000 bytes. With `cache`, a file whose stamp is unchanged is not read
// again, and the cache is left holding this count's files.
SourceCounts tally_repo_files(std::string_view folder, LineCounts* cache = nullptr);

// The folder holds a `.git` entry (a folder or a file, links followed).
bool has_git_entry(std::string_view folder);
// A name that begins with "." or is one of the dependency and build folder names.
bool is_skipped_dir_name(std::string_view name);

}
