#pragma once

// Keeping a desktop capture: the capture file is copied into the workspace's gallery `_screenshots`
// under a new name that never overwrites a file, after every path the page named is checked.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::preview {

// "desktop-<slug>-<ms>" without the random part: the app name's ASCII letters lowered, its runs of
// letters and digits joined by "-", cut to 40 characters, "app" when nothing is left.
std::string capture_slug(std::string_view app);

// The canonical folder when it may serve as a workspace, else "not a task workspace: " + path.
Result<std::string> system_folder_guard(std::string_view path);
// The canonical workspace when it is one of the roots or a task copy directly inside a root's
// `.nestrel/worktrees`, else "not a Ostley workspace: " + path + " — open it as a project first".
Result<std::string> workspace_in_roots(std::vector<std::string> const& roots, std::string_view path);

// Copies `source` (opened without following a link) to `folder`/`name`, created only when it does not
// exist; a file left partly written by a failure is removed.
Result<std::string> save_gallery_file(std::string const& folder, std::string_view name, std::string const& source);
Result<std::string> verify_gallery_file(std::string const& workspace, std::string const& saved);

Result<std::string> save_desktop_capture_body(std::string_view capture_folder, std::string_view workspace,
    std::string_view path, std::string_view app, std::uint64_t milliseconds);

// Checks the workspace against the roots, then saves the capture.
Result<std::string> capture_into_gallery(std::vector<std::string> const& roots, std::string_view capture_folder,
    std::string_view cwd, std::string_view path, std::string_view app, std::uint64_t milliseconds);

}
