#pragma once

// Where a merged task copy's work lives afterwards: the copy's path is recognised, its merge record
// `<project>/.nestrel/merged/<name>.json` is found beside the project's copies, and the record is
// believed only while its commit is a merge commit of the project.

#include "worktrees/worktree_records.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostley::worktrees {

struct CopyLocation {
    std::filesystem::path nestrel; // the project's `.nestrel` folder
    std::string name;
};

// A copy's name: 1 to 64 ASCII letters and digits, optionally followed by "-2" to "-20", the
// names that task-copy creation gives when the plain one is taken.
bool is_copy_name(std::string_view name);

// `<project>/.nestrel/worktrees/<name>`, trailing "/" ignored; nothing for any other folder.
std::optional<CopyLocation> parse_copy_path(std::string_view copy_folder);
std::optional<std::filesystem::path> copy_project_folder(std::string_view copy_folder);
std::optional<std::filesystem::path> merge_record_path(std::string_view copy_folder);

std::optional<MergeRecord> read_merge_record(std::string_view copy_folder);

// The folder while it exists; the project folder for a merged copy that was removed; else unchanged.
std::string find_merge_record(std::string_view folder);

// Whether a text is 7 to 64 hexadecimal digits.
bool is_commit_sha(std::string_view text);

}
