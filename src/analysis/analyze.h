#pragma once

// What a project folder is, in one record for the page: an existing code base or a fresh project,
// its name, languages, package managers, frameworks, tests, entry points, top folders, documents,
// project-spec scaffolding and git facts. Everything here only reads.

#include "base/result.h"
#include "json/value.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

struct GitFacts {
    bool is_git { false };
    std::optional<std::string> branch;
    std::optional<std::string> repo_root;
    std::optional<std::string> remote;
    bool has_commits { false };
    bool only_initial_commit { false }; // one commit, "chore: initialize project"
};

// Body of `analyze_project`: the record as compact JSON text, or "not a directory: " and the folder.
Result<std::string> analyze_project_dir(std::string_view cwd);

GitFacts git_facts(std::string_view folder);
// The repository's top-level folder name, else the folder's own, else "project".
std::string project_name_of(std::string_view folder);
// The README's first paragraph of text, at most 240 characters.
std::optional<std::string> readme_summary(std::string_view folder);
// The named file's first 20,000 characters; empty when it cannot be read as UTF-8.
std::string read_text_head(std::string_view folder, std::string_view name);

struct DocItem {
    std::string path;
    bool spec { false };
};
// The `docs` array: the first `limit` items as {"path", "spec"}.
json::Value docs_entries(std::vector<DocItem> const& items, std::size_t limit);

}
