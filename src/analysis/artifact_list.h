#pragma once

// The files of a task's workspace that the preview pane offers: those the task touched first
// (`authored`), then the newest, unchanged template files marked `stock`. A task whose copy was
// merged and removed still shows its files, found again in the project folder.

#include "analysis/listing_records.h"
#include "tasks/live_tasks.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::analysis {

inline constexpr std::size_t artifact_list_limit = 200;

std::vector<TaskArtifact> list_task_artifact_files(
    std::string_view workspace, std::vector<std::string> const& touched, std::vector<std::string> const& live_touched);

// Body of `list_task_artifacts`: the live task's touched files join the page's.
std::vector<TaskArtifact> list_task_artifacts_body(tasks::LiveTasks const& live_tasks, std::string const& cwd,
    std::optional<std::vector<std::string>> const& touched, std::optional<std::string> const& task_id);

// An unchanged template file: a known name, at most 64 KiB, the digest of a template.
bool is_stock_file(std::string_view path);

}
