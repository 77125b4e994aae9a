#pragma once

// The projects the user registered, one file per project in ~/.nestrel/ostley/projects/<id>.json.

#include "base/result.h"
#include "platform/locked_update.h"
#include "shell/project_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::shell {

// The longest id whose record file, and the temporary file a write of it goes through, a file name
// can hold.
inline constexpr std::size_t max_project_id_bytes = 200;
// Refuses an empty id and one holding "/", "\", ".." or NUL, with "invalid project id: " and the
// id as a quoted literal, and one longer than max_project_id_bytes, saying so.
Result<void> validate_project_id(std::string_view id);

// `text` between double quotes, with `"` and `\` escaped, \t \r \n \0 for those characters and
// \u{hex} for other control and invisible characters.
std::string quoted_literal(std::string_view text);

std::optional<Project> read_project(std::string_view id);
Result<void> write_project(Project const& project);
// Every readable project, most recently updated first (equal times keep the listing order).
std::vector<Project> load_projects();

// Held across a read of a project and the write that follows it, so that another process (a second
// window, the command driver) changing it waits instead of writing over this change: an flock on
// "projects.lock" beside the projects' folder.
Result<platform::FileLock> lock_project_file(std::string_view id);

std::optional<std::vector<std::string>> project_secret_names(std::string_view id);
// The caller holds `lock_project_file` from the read of the names it changes.
Result<void> set_project_secret_names(std::string_view id, std::vector<std::string> names);

// The commands: both answer JSON text that the page parses itself.
Result<std::string> list_projects();
// Under `lock_project_file`, over the record as it is stored then: the caller's fields replace the
// stored ones except `secret_names`, which only the secret commands change (a new record starts with
// none).
Result<std::string> save_project(Project project);

}
