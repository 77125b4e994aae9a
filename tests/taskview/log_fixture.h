#pragma once

// Task logs written the way the agent and the program write them: one JSON event line per line.

#include "support/temp_folder.h"
#include "tasks/task_view.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline void write_log(std::filesystem::path const& path, std::string const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string log_text(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

// The whole log folded, as an ended task's view reads it.
inline ostley::tasks::TaskViewResult view_of(std::vector<std::string> const& lines)
{
    TempFolder temp;
    auto log = temp.path() / "t.log";
    write_log(log, log_text(lines));
    return ostley::tasks::build_task_view({ log, std::nullopt, std::nullopt });
}
