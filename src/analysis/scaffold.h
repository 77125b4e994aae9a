#pragma once

// The project-spec scaffolding: an instructions file at a project's root, session notes and todo
// lists under `_project_specs/`, an index of decision records under `docs/ADRs/`; the ignore file a
// new project starts with; and the creation of a new project folder.

#include "base/result.h"

#include <array>
#include <string>
#include <string_view>

namespace ostley::analysis {

struct ScaffoldFile {
    std::string_view path; // relative to the project, "/" separators
    std::string_view content;
};

// The eight files, in the order they are handled.
std::array<ScaffoldFile, 8> const& scaffold_files();
std::string_view gitignore_template();

// Body of `scaffold_project`: {"created": [...], "skipped": [...]} as compact JSON text. Existing
// files are never touched; folders and files are made beneath the project without following a
// link, and a link met on the way (or standing where a file would go) fails the call.
Result<std::string> scaffold_specs(std::string_view folder);

// "CLAUDE.md" exists in the folder and "_project_specs" is a folder there.
bool has_spec_scaffold(std::string_view folder);

Result<void> write_gitignore_template(std::string const& path);

// Body of `create_project`: a new folder under `parent`, a git repository on `main` whose first
// commit holds the ignore file. Gives the folder's path.
Result<std::string> create_project_folder(std::string_view parent, std::string_view name);

}
