#pragma once

// The task view: a task's event lines read back from its output log and folded into a compact
// replay, each with the number of the log line it came from, so that a page that was not following
// the task joins the live `task-output` stream at `next_seq` without a gap or a repeat.

#include "json/record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostley::tasks {

class TaskRuntime;

struct TaskViewResult {
    std::vector<std::string> lines; // JSON event lines as the page parses them, or raw lines
    std::vector<std::uint64_t> seqs; // the log line each view line starts at
    std::uint64_t next_seq { 0 }; // log lines read; the seq of the next live line
};

inline constexpr std::size_t view_read_buffer = 262'144;

// Which file a view reads and how far: a running task up to the lines already published, an ended
// one up to the size the file has when the view is asked for.
struct ViewSource {
    std::filesystem::path file;
    std::optional<std::uint64_t> line_limit;
    std::optional<std::uint64_t> byte_limit;
};

// Nothing for an invalid id, a missing home folder, or a task that is neither running nor in the
// live-task table with a status other than merged or discarded.
std::optional<ViewSource> choose_view_source(TaskRuntime& runtime, std::string_view task_id);

// Reads and folds the file; a missing or unreadable file gives an empty view, a read error part-way
// the view of what was read.
TaskViewResult build_task_view(ViewSource const& source);

// The body of `task_view`: the view, or null.
std::optional<TaskViewResult> task_view(TaskRuntime& runtime, std::string_view task_id);

}

template<> struct ostley::json::Describe<ostley::tasks::TaskViewResult> {
    using T = ostley::tasks::TaskViewResult;
    static constexpr std::string_view name = "TaskViewResult";
    static constexpr auto fields = std::tuple {
        field("lines", &T::lines),
        field("seqs", &T::seqs),
        field("next_seq", &T::next_seq),
    };
};
