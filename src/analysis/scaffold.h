#pragma once

// The project-spec scaffolding: an instructions file at a project's root, session notes and todo
// lists under `_project_specs/`, an index of decision records under `docs/ADRs/`; and the ignore
// file a new project starts with.

#include <string_view>

namespace ostley::analysis {

// "CLAUDE.md" exists in the folder and "_project_specs" is a folder there.
bool has_spec_scaffold(std::string_view folder);

}
