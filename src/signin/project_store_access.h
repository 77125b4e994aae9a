#pragma once

// The project half of the secret store: a project's list of secret names, kept in its record
// <home>/.nestrel/ostley/projects/<id>.json. These are the projects store's own operations, read and
// written here the way that store does, so that the secret commands work before and apart from it.
// FIXME: call the application shell's projects store instead once it offers these operations.

#include "base/result.h"
#include "shell/project_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::signin {

// The stored record, or nothing (a refused id, a missing, unreadable or unparsable file).
std::optional<shell::Project> read_project(std::string_view id);
std::optional<std::vector<std::string>> project_secret_names(std::string_view id);
// Replaces the names and moves `updated` to now; "project not found" when the record cannot be read.
Result<void> save_project_secret_names(std::string_view id, std::vector<std::string> const& names);

}
