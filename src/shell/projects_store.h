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
// "projects.lock" beside the projects' folder. Every change to a record, and to the projects' upload
// answers, holds it.
Result<platform::FileLock> lock_project_file(std::string_view id);
Result<platform::FileLock> lock_projects();

std::optional<std::vector<std::string>> project_secret_names(std::string_view id);
// The caller holds `lock_project_file` from the read of the names it changes.
Result<void> set_project_secret_names(std::string_view id, std::vector<std::string> names);

// A save of a project record: the record as the caller sends it, the keys it sent, and, when it says,
// the record as it read it before it made its changes.
struct ProjectSave {
    Project project;
    std::vector<std::string> sent;
    std::optional<Project> base;
};

// The keys of Project that `given` (the record's object or array form) holds.
std::vector<std::string> sent_project_keys(json::Value const& given);

// The record a save leaves, over the record as it is stored then (none for a new project): each
// field the caller sent replaces the stored one, unless the caller's `base` holds that same value
// (the caller did not change it, so a newer value stored since stays). `secret_names` only the secret
// commands change (a new record starts with none); a `created` of 0 keeps the stored time, or is
// `now` for a new record; `updated` is `now`.
Project merged_project(std::optional<Project> stored, ProjectSave const& save, std::int64_t now);

// The commands: both answer JSON text that the page parses itself. The save reads the record again
// under `lock_project_file` and writes `merged_project` of it.
Result<std::string> list_projects();
Result<std::string> save_project(ProjectSave save);

// What the user answered for the project in `folder` (by its real path): whether its code, and its
// docs, may be sent to the code-index service. "not a project folder: …" when the folder is not one.
Result<UploadConsent> upload_consent(std::string_view folder);
// Under `lock_projects`, over the answers as they are stored then: the answers `change` holds replace
// the stored ones, the others stay. Answers what is stored for the folder afterwards.
Result<UploadConsent> set_upload_consent(std::string_view folder, UploadConsent change);

}
