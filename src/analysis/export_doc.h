#pragma once

// Saving what the window renders (a document as HTML or Markdown, a diagram as SVG, a picture as
// PNG). A path relative to the project stays inside it and never passes through a link; missing
// folders on the way are made. A path outside the project is never taken from the page as it is:
// the user picks the place in the save dialog, offered the page's path, and only that answer is
// written. Every write goes through a temporary file in the target's folder and a rename.

#include "analysis/export_args_records.h"
#include "base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::platform {
class WebviewShell;
}

namespace ostley::analysis {

inline constexpr std::size_t export_size_limit = 8'388'608;

// Asks the user where to save; `suggested` is the page's absolute path. Nothing when cancelled.
using SaveDialog = std::function<std::optional<std::string>(std::string const& suggested, std::vector<std::string> const& extensions)>;

// The safe target: a relative path walked inside the project, an absolute one (the dialog's) by its
// resolved folder.
Result<std::string> resolve_write_path(std::string_view root, std::string_view path, std::vector<std::string> const& extensions);
Result<void> write_export(std::string const& target, std::string_view bytes, bool overwrite);

// Bodies of `export_doc` and `export_png`: the written file's path.
Result<std::string> export_document(
    std::string_view root, Kind kind, std::string_view path, std::string_view content, bool overwrite, SaveDialog const& dialog);
Result<std::string> export_png_image(
    std::string_view root, std::string_view path, std::string_view data, bool overwrite, SaveDialog const& dialog);

// The shell's save dialog for the calling window; waits for the user's answer.
SaveDialog save_dialog_of(platform::WebviewShell& shell, std::string window_label);

}
